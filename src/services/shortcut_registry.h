// The owners of one key combination, as every GlobalShortcuts backend keeps
// them: several registrations of one combination share one grab (or one
// portal binding), and the grab goes with the last owner. Not thread-safe:
// each backend guards its own set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/global_shortcuts.h"

namespace quillbox {

class ShortcutOwners {
public:
    struct Owner {
        std::string text;  // the accelerator as registered, carried by its events
        ShortcutListener listener;
    };

    void add(std::string text, ShortcutListener listener);
    // Removes one owner: the newest registered with `text`, else the newest
    // of all. True when none is left (the caller releases the combination).
    bool remove(const std::string& text);
    bool empty() const { return owners_.empty(); }
    std::size_t size() const { return owners_.size(); }
    const Owner& newest() const { return owners_.back(); }
    // Who hears an event: each distinct text once, through its newest owner.
    std::vector<std::pair<ShortcutListener, std::string>> listeners() const;

private:
    std::vector<Owner> owners_;
};

}  // namespace quillbox
