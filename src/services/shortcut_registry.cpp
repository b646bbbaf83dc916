#include "services/shortcut_registry.h"

#include <algorithm>
#include <iterator>

namespace quillbox {

void ShortcutOwners::add(std::string text, ShortcutListener listener) {
    owners_.push_back({std::move(text), std::move(listener)});
}

bool ShortcutOwners::remove(const std::string& text) {
    if (owners_.empty()) return true;
    auto same_text = std::find_if(owners_.rbegin(), owners_.rend(), [&](const Owner& o) { return o.text == text; });
    owners_.erase(same_text != owners_.rend() ? std::next(same_text).base() : std::prev(owners_.end()));
    return owners_.empty();
}

std::vector<std::pair<ShortcutListener, std::string>> ShortcutOwners::listeners() const {
    std::vector<std::pair<ShortcutListener, std::string>> out;
    for (auto it = owners_.rbegin(); it != owners_.rend(); ++it) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.second == it->text; });
        if (!seen) out.emplace_back(it->listener, it->text);
    }
    return out;
}

}  // namespace quillbox
