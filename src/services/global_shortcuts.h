// System-wide key combinations. Registrations belong to the app: they stay
// until unregistered, whichever page made them. Each registration is an owner
// of its combination: registering one combination twice (two actions on the
// same keys) holds one grab with two owners, and unregistering removes one
// owner; the grab goes with the last. Methods may be called from any thread;
// listeners are called on the main thread.
#pragma once

#include <functional>
#include <string>

#include "shell/result.h"

namespace quillbox {

enum class ShortcutState { Pressed, Released };

inline const char* to_string(ShortcutState s) { return s == ShortcutState::Pressed ? "Pressed" : "Released"; }

// Receives the accelerator text exactly as it was registered.
using ShortcutListener = std::function<void(const std::string& accelerator, ShortcutState state)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Fails when the text cannot be parsed or is not fit for a global
    // shortcut, or when another client holds the combination (kind in_use).
    virtual Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) = 0;
    // Removes one owner (the newest made with this text, else the newest of
    // the combination). Unregistering a combination that is not registered is
    // not an error.
    virtual Result<void> unregister(const std::string& accelerator) = 0;
    virtual Result<void> unregister_all() = 0;
    virtual Result<bool> is_registered(const std::string& accelerator) = 0;

    // Escape without modifiers, taken while a flow runs so that it can be
    // cancelled from any window. Not a registration: no page event, no
    // accelerator rules; holding it again replaces `pressed`. Fails (in_use)
    // when another client holds Escape.
    virtual Result<void> hold_cancel_key(std::function<void()> pressed) = 0;
    // Gives Escape back at once; nothing when it is not held.
    virtual void release_cancel_key() = 0;
};

}  // namespace quillbox
