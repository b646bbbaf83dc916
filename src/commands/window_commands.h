// The six window commands, against the window service.
#pragma once

#include <optional>

#include "shell/result.h"
#include "shell/window_service.h"

namespace quillbox {

// The settings window's smallest inner size: what its page's layout needs.
inline constexpr int kSettingsMinWidth = 640;
inline constexpr int kSettingsMinHeight = 400;

// Window table: what the host creates when a window is missing.
WindowSpec settings_window_spec(int height = 500);
WindowSpec popup_window_spec();
WindowSpec loading_window_spec(std::optional<std::pair<int, int>> logical_position);

// Number → 32-bit int: truncation toward zero, clamped, NaN → 0.
int to_window_coordinate(double value);

Result<void> show_settings_window(WindowService& windows);
Result<void> show_popup(WindowService& windows);
Result<void> show_loading(WindowService& windows, std::optional<double> x, std::optional<double> y);
// Makes the popup and loading windows that are missing, hidden, so that a
// flow only shows them: a web view made during a flow costs it a second.
Result<void> prepare_flow_windows(WindowService& windows);
// Hides the window with this label when it exists; nothing otherwise.
Result<void> hide_window(WindowService& windows, const std::string& label);

}  // namespace quillbox
