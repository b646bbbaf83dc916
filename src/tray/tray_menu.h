// The status-item menu: its items and what a choice does. Kept free of any
// toolkit so it can be tested without a desktop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/window_service.h"

namespace quillbox {

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool while_flow_runs = false;  // shown only while a translation runs
};

// "Settings", "Cancel translation" (only while a translation runs), "Quit";
// no separators, no submenus.
const std::vector<TrayMenuItem>& tray_menu_items();

// Runs on the main thread for every menu choice. `quit` ends the process;
// `cancel` cancels the running translation.
void handle_tray_choice(const std::string& id, WindowService& windows, const std::function<void()>& quit,
                        const std::function<void()>& cancel = {});

}  // namespace quillbox
