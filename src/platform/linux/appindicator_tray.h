// Status-bar items through the StatusNotifierItem service (Ayatana AppIndicator).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace quillbox {

// The configured item "main": image only, no menu. A desktop without a
// status-bar host only logs a warning.
void create_configured_status_item(const std::string& icon_path);

// The menu item with "Settings", "Cancel translation" (hidden) and "Quit"; `on_choice` runs on the main
// thread with the chosen item's id. Main thread only.
Result<void> create_menu_status_item(const std::string& icon_path, std::function<void(const std::string&)> on_choice);

// Shows or hides one item of the menu (the cancel item). Main thread only.
void set_tray_item_visible(const std::string& id, bool visible);

// The menu's items, for the test harness: activate one by id, list them in
// order with whether each is shown. Main thread only.
void activate_tray_item(const std::string& id);
std::vector<std::pair<std::string, bool>> tray_items_shown();

}  // namespace quillbox
