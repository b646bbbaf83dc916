#include "platform/linux/desktop_command_shortcuts.h"

#include <utility>

namespace quillbox {

DesktopCommandShortcuts::DesktopCommandShortcuts(std::string desktop) : desktop_(std::move(desktop)) {}

Result<void> DesktopCommandShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener) {
    return make_error(desktop_ + " gives global shortcuts only through its keyboard settings: bind " + accelerator +
                          " to quillbox --translate (or --popup, --enhance) there",
                      ErrorKind::desktop_bound);
}

Result<void> DesktopCommandShortcuts::unregister(const std::string&) { return {}; }

Result<void> DesktopCommandShortcuts::unregister_all() { return {}; }

Result<bool> DesktopCommandShortcuts::is_registered(const std::string&) { return false; }

Result<void> DesktopCommandShortcuts::hold_cancel_key(std::function<void()>) {
    // The tray's "Cancel translation" still cancels.
    return make_error(desktop_ + " lets no application take Escape", ErrorKind::desktop_bound);
}

void DesktopCommandShortcuts::release_cancel_key() {}

}  // namespace quillbox
