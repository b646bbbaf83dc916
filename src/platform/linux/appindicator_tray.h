// Status-bar items through the StatusNotifierItem service (Ayatana AppIndicator).
#pragma once

#include <functional>
#include <string>

#include "shell/result.h"

namespace quillbox {

// The configured item "main": image only, no menu. A desktop without a
// status-bar host only logs a warning.
void create_configured_status_item(const std::string& icon_path);

// The menu item with "Settings" and "Quit"; `on_choice` runs on the main
// thread with the chosen item's id. Main thread only.
Result<void> create_menu_status_item(const std::string& icon_path, std::function<void(const std::string&)> on_choice);

// The menu's items, for the test harness (activate one by id). Main thread only.
void activate_tray_item(const std::string& id);

}  // namespace quillbox
