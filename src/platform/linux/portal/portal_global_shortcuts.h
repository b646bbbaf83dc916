// GlobalShortcuts through the desktop's shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts). Registrations are kept here and
// handed to the portal by a thread of this object: the whole set, a moment
// after the last change, in a new portal session each time (CreateSession
// carrying the shortcuts, which is how Plasma 5.27 registers them, then
// BindShortcuts for any the session does not list yet, which is how newer
// desktops do, possibly after asking the user). So registering never waits
// for the desktop, and a combination the desktop refuses or gives to another
// program is reported in the log, not as in_use. Activated/Deactivated reach
// the listeners on the main thread as Pressed/Released.
//
// The cancel key is not taken: binding Escape through the portal would put
// it in the desktop's shortcut settings (and on some desktops ask the user)
// for every running flow. hold_cancel_key fails with a message saying so;
// Escape still cancels in the app's own windows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/portal/portal_bus.h"
#include "services/global_shortcuts.h"
#include "services/key_repeat.h"
#include "services/shortcut_registry.h"
#include "shell/main_thread.h"

namespace quillbox::portal {

class PortalGlobalShortcuts : public GlobalShortcuts {
public:
    using Connect = std::function<Result<std::shared_ptr<PortalBus>>()>;

    // `connect` opens the bus on first need (the portal thread calls it).
    PortalGlobalShortcuts(MainThread& main, Connect connect);
    ~PortalGlobalShortcuts() override;

    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;

    // Waits, at most `bound`, until the portal holds the registrations made so
    // far, and answers how that went (the error the log shows).
    Result<void> wait_bound(std::chrono::milliseconds bound);
    // The triggers the desktop reports for the registered combinations, by
    // trigger text (an empty description: the desktop assigned no key).
    std::vector<std::pair<std::string, std::string>> assigned() const;

    static constexpr const char* kNoCancelKey =
        "the desktop's shortcuts portal binds only the app's own shortcuts; Escape cancels in the app's windows";

private:
    struct Binding {
        std::string trigger;  // portal trigger text; also the shortcut's id
        std::string text;     // accelerator of the first registration, for the description
        ShortcutOwners owners;
        KeyRepeatFilter key;  // held down, and the key's repeats
    };

    Result<std::string> trigger_of(const std::string& accelerator) const;
    void run();
    Result<void> sync(const std::vector<std::pair<std::string, std::string>>& shortcuts);
    void close_session();
    void on_activation(GVariant* parameters, ShortcutState state);

    MainThread& main_;
    Connect connect_;
    std::shared_ptr<PortalBus> bus_;  // the portal thread's alone

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Binding> bindings_;
    std::uint64_t generation_ = 0;  // bumped by every change of the set
    std::uint64_t synced_ = 0;      // the generation the portal holds
    bool session_lost_ = false;
    bool syncing_ = false;
    bool stop_ = false;
    std::atomic_bool closing_{false};  // ends a request waiting for the desktop
    Result<void> last_sync_;
    std::string session_path_;
    std::vector<std::pair<std::string, std::string>> assigned_;

    Subscription activated_, deactivated_, closed_;
    std::thread thread_;
};

}  // namespace quillbox::portal
