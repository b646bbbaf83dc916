// One connection to the Wayland compositor for the automation parts and the
// clipboard, with a thread of its own that reads and dispatches its events.
// Event handlers run on that thread with `lock` held; every other thread
// takes `lock` before it touches a proxy or the state handlers write, and
// waits on `changed` for what the handlers deliver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/result.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;

namespace quillbox::wl {

class Client {
public:
    // Connects to `display_name` (empty: WAYLAND_DISPLAY) and binds the
    // first seat. Fails when there is no compositor.
    static Result<std::shared_ptr<Client>> connect(const std::string& display_name);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };

    std::mutex lock;
    std::condition_variable changed;  // notified after every batch of events

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }  // null when the compositor offers none
    // The globals the compositor offered at connection time.
    const std::vector<Global>& globals() const { return globals_; }
    const Global* find_global(const std::string& interface) const;
    // Binds a global of `interface` at `version` or lower; null when absent.
    void* bind(const std::string& interface, const void* wl_interface, std::uint32_t version);

    // The keymap (XKB text) of the seat's keyboard, as the compositor gives
    // it to every client; waits at most `bound` for it. Empty when none came.
    std::string seat_keymap(std::unique_lock<std::mutex>& held, std::chrono::milliseconds bound);

    // Whether the seat has a keyboard now (a headless seat may have none
    // until a virtual keyboard joins it).
    bool seat_has_keyboard() const { return keyboard_ != nullptr; }

    // Sends what is queued and waits (at most `bound`) until the compositor
    // has handled it and our handlers have seen its answers. Call with
    // `lock` held through `held`; false on time-out or a broken connection.
    bool roundtrip(std::unique_lock<std::mutex>& held, std::chrono::milliseconds bound);
    // Sends what is queued now.
    void flush();
    bool broken() const { return broken_; }  // read with `lock` held

    // Runs after each batch of events, on the event thread, without `lock`:
    // for callbacks that may call back into the parts.
    void after_events(std::function<void()> hook);

    // Handlers (event thread, lock held).
    void on_keymap(std::string text);

private:
    Client() = default;
    void run();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    std::vector<Global> globals_;
    std::string keymap_;
    bool broken_ = false;
    std::vector<std::function<void()>> hooks_;  // guarded by `lock`
    int wake_fd_ = -1;
    std::thread thread_;

    friend struct ClientListeners;
};

}  // namespace quillbox::wl
