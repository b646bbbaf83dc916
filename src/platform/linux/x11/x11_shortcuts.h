// GlobalShortcuts with passive X11 key grabs on GDK's display. All X work runs
// on the main thread (through MainThread); listeners are called there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/global_shortcuts.h"
#include "services/key_repeat.h"
#include "services/shortcut_registry.h"
#include "shell/main_thread.h"

namespace quillbox {

class X11GlobalShortcuts : public GlobalShortcuts {
public:
    explicit X11GlobalShortcuts(MainThread& main);
    // Releases the grabs; destroy on the main thread, or while its loop runs.
    ~X11GlobalShortcuts() override;

    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;

    // One X grab of a key combination, shared by every registration of it:
    // the grab goes when its last owner unregisters.
    struct Grab {
        std::string text;  // of the registration that resolved it
        unsigned keycode = 0;
        unsigned mods = 0;
        ShortcutOwners owners;
        KeyRepeatFilter key;  // held down, and the key's repeats
        bool internal = false;  // the cancel key: not a registration of the pages
    };

    // Event handling; public for the C callbacks, main thread only.
    // `time` is the event's server time (ms); `is_repeat` a release that a
    // press with the same time follows (auto-repeat without detection).
    void on_key(bool press, unsigned keycode, unsigned state, bool is_repeat, unsigned long time);
    bool poll_released();

private:
    Result<void> ensure_ready();
    Result<Grab> resolve(const std::string& accelerator);
    // XGrabKey in every lock variant; the error when another client holds it.
    Result<void> grab(const Grab& g, const std::string& accelerator);
    // ensure_ready, then resolve: how every call that names an accelerator starts.
    Result<Grab> prepare(const std::string& accelerator);
    void ungrab(const Grab& g);
    // The registration of the same key combination, or end().
    std::vector<Grab>::iterator find_grab(const Grab& combination);

    MainThread& main_;
    bool ready_ = false;
    unsigned numlock_mask_ = 0;
    unsigned poll_source_ = 0;
    std::vector<Grab> grabs_;
    std::function<void()> cancel_pressed_;  // while the cancel key is held
};

}  // namespace quillbox
