#include "commands/window_commands.h"

#include <cmath>
#include <limits>

namespace quillbox {

WindowSpec settings_window_spec(int height) {
    WindowSpec spec;
    spec.label = "settings";
    spec.title = "LumoTranslate";
    spec.width = 850;
    spec.height = height;
    // Below this the tab fields and the console no longer fit side by side.
    spec.min_width = kSettingsMinWidth;
    spec.min_height = kSettingsMinHeight;
    return spec;
}

WindowSpec popup_window_spec() {
    WindowSpec spec;
    spec.label = "popup";
    spec.route = "#/popup";
    spec.title = "Translation";
    spec.width = 420;
    spec.height = 450;
    spec.always_on_top = true;
    spec.floats = true;
    spec.blank_before_hide = true;  // the next flow's first frame never holds this one's text
    return spec;
}

WindowSpec loading_window_spec(std::optional<std::pair<int, int>> logical_position) {
    WindowSpec spec;
    spec.label = "loading";
    spec.route = "#/loading";
    spec.title = "";
    // The panel (spinner row, seconds count and the "Cancel (Esc)" row) needs
    // about 152 × 52 px; 120 × 36 would cut off the Cancel row.
    spec.width = 180;
    spec.height = 64;
    spec.resizable = false;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.all_workspaces = true;
    spec.centered = !logical_position.has_value();
    spec.position = logical_position;
    // The copy keystroke that follows must reach the user's window.
    spec.takes_focus = false;
    return spec;
}

int to_window_coordinate(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

Result<void> show_settings_window(WindowService& windows) {
    if (!windows.exists("settings")) return windows.create(settings_window_spec());
    (void)windows.unminimize("settings");
    if (auto r = windows.show("settings"); !r) return r;
    return windows.focus("settings");
}

// Creates the window when it is missing; Ok(false) when it existed (perhaps
// made ahead by the main thread just now) and is still to be shown.
static Result<bool> created(WindowService& windows, const WindowSpec& spec) {
    if (windows.exists(spec.label)) return false;
    if (auto r = windows.create(spec); !r) {
        if (windows.exists(spec.label)) return false;
        return Result<bool>(r.error());
    }
    return true;
}

Result<void> show_popup(WindowService& windows) {
    auto made = created(windows, popup_window_spec());
    if (!made) return Result<void>(made.error());
    if (made.value()) return {};
    if (auto r = windows.show("popup"); !r) return r;
    return windows.focus("popup");
}

Result<void> show_loading(WindowService& windows, std::optional<double> x, std::optional<double> y) {
    std::optional<std::pair<int, int>> position;
    if (x && y) position = std::make_pair(to_window_coordinate(*x), to_window_coordinate(*y));
    auto made = created(windows, loading_window_spec(position));
    if (!made) return Result<void>(made.error());
    if (made.value()) return {};
    if (position) (void)windows.move_physical("loading", position->first, position->second);
    if (auto r = windows.show("loading"); !r) return r;
    (void)windows.set_always_on_top("loading", true);
    return {};
}

Result<void> prepare_flow_windows(WindowService& windows) {
    for (WindowSpec spec : {popup_window_spec(), loading_window_spec(std::nullopt)}) {
        if (windows.exists(spec.label)) continue;
        spec.visible = false;
        spec.ahead = true;
        if (auto r = windows.create(spec); !r && !windows.exists(spec.label)) return r;
    }
    return {};
}

Result<void> hide_window(WindowService& windows, const std::string& label) {
    if (!windows.exists(label)) return {};
    return windows.hide(label);
}

}  // namespace quillbox
