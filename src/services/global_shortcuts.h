// System-wide key combinations. Registrations belong to the app: they stay
// until unregistered, whichever page made them. Methods may be called from any
// thread; listeners are called on the main thread.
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
    // Fails when the text cannot be parsed, when the same combination is
    // registered already, or when another client holds it.
    virtual Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) = 0;
    // Unregistering a combination that is not registered is not an error.
    virtual Result<void> unregister(const std::string& accelerator) = 0;
    virtual Result<void> unregister_all() = 0;
    virtual Result<bool> is_registered(const std::string& accelerator) = 0;
};

}  // namespace quillbox
