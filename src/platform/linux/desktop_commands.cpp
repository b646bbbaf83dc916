#include "platform/linux/desktop_commands.h"

#include <algorithm>

#include "services/accelerator.h"

namespace quillbox {

Result<void> DesktopCommandShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    if (auto fit = check_global_shortcut(accelerator, parsed.value()); !fit) return fit.error();
    std::lock_guard guard(lock_);
    registered_.push_back(accelerator);
    return {};
}

Result<void> DesktopCommandShortcuts::unregister(const std::string& accelerator) {
    std::lock_guard guard(lock_);
    auto it = std::find(registered_.rbegin(), registered_.rend(), accelerator);
    if (it != registered_.rend()) registered_.erase(std::next(it).base());
    return {};
}

Result<void> DesktopCommandShortcuts::unregister_all() {
    std::lock_guard guard(lock_);
    registered_.clear();
    return {};
}

Result<bool> DesktopCommandShortcuts::is_registered(const std::string& accelerator) {
    std::lock_guard guard(lock_);
    return std::find(registered_.begin(), registered_.end(), accelerator) != registered_.end();
}

Result<void> DesktopCommandShortcuts::hold_cancel_key(std::function<void()>) {
    return make_error("this desktop gives no keys to applications in the background");
}

}  // namespace quillbox
