#include "tray/tray_menu.h"

#include "commands/window_commands.h"

namespace quillbox {

const std::vector<TrayMenuItem>& tray_menu_items() {
    static const std::vector<TrayMenuItem> items = {
        {"settings", "Settings"}, {"cancel", "Cancel translation", true}, {"quit", "Quit"}};
    return items;
}

void handle_tray_choice(const std::string& id, WindowService& windows, const std::function<void()>& quit,
                        const std::function<void()>& cancel) {
    if (id == "quit") {
        quit();
        return;
    }
    if (id == "cancel") {
        if (cancel) cancel();
        return;
    }
    if (id != "settings") return;
    if (windows.exists("settings")) {
        // Each request is made even when the one before failed.
        (void)windows.unminimize("settings");
        (void)windows.show("settings");
        (void)windows.focus("settings");
    } else {
        (void)windows.create(settings_window_spec(500));
    }
}

}  // namespace quillbox
