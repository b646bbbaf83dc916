// Accelerator texts ("CommandOrControl+Alt+T") as the pages write them, parsed
// into modifiers and one key. Platform-neutral; backends map the key further.
#pragma once

#include <string>

#include "shell/result.h"

namespace quillbox {

enum AcceleratorModifier : unsigned {
    kModControl = 1u << 0,  // also Command / CommandOrControl: Control on Linux
    kModAlt = 1u << 1,
    kModShift = 1u << 2,
    kModSuper = 1u << 3,
};

struct Accelerator {
    unsigned modifiers = 0;
    // Canonical key: one character for letters (upper case), digits and
    // punctuation; otherwise a name: "F1".."F24", "Space", "Enter", "Tab",
    // "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
    // "PageDown", "Up", "Down", "Left", "Right".
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Names are case-insensitive. Errors name the text that failed.
Result<Accelerator> parse_accelerator(const std::string& text);

// A global shortcut takes its key from every other program, so it needs Ctrl,
// Alt or Super besides the key: with Shift alone typing capitals would stop.
Result<void> check_global_shortcut(const std::string& text, const Accelerator& acc);

}  // namespace quillbox
