// The window service: web-view windows found by label. Implemented with GTK +
// WebKitGTK; tests of the window commands use a fake. Methods may be called from
// any thread; implementations carry the work out on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace quillbox {

struct WindowSpec {
    std::string label;
    std::string route;  // fragment including '#', empty for none ("#/popup")
    std::string title;
    int width = 0;      // inner size, logical pixels
    int height = 0;
    int min_width = 0;  // the smallest inner size the user may make it; 0: no bound
    int min_height = 0;
    bool visible = true;  // shown and focused when created
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool centered = true;
    std::optional<std::pair<int, int>> position;  // logical points, when not centred
    bool takes_focus = true;  // false: an indicator that never takes the keyboard from the user's window
    bool floats = false;      // never tiled: on a tiling desktop it floats at its own size near the pointer
    // Made hidden ahead of its first use: it keeps the app running only once
    // it has been shown (the exit rule counts the windows the user has seen).
    bool ahead = false;
    // Hidden only once its page has painted a blank frame: a window that is
    // shown again starts from that frame, never from its last content.
    bool blank_before_hide = false;
};

struct WindowInfo {
    std::string label;
    bool visible = false;
    bool minimized = false;
    int x = 0, y = 0, width = 0, height = 0;  // frame position / inner size in logical pixels
};

class WindowService {
public:
    virtual ~WindowService() = default;
    virtual bool exists(const std::string& label) = 0;
    virtual Result<void> create(const WindowSpec& spec) = 0;
    virtual Result<void> show(const std::string& label) = 0;
    virtual Result<void> hide(const std::string& label) = 0;
    virtual Result<void> focus(const std::string& label) = 0;
    virtual Result<void> unminimize(const std::string& label) = 0;
    // Top-left corner in physical pixels.
    virtual Result<void> move_physical(const std::string& label, int x, int y) = 0;
    virtual Result<void> set_always_on_top(const std::string& label, bool on) = 0;
    virtual std::optional<WindowInfo> info(const std::string& label) = 0;
    virtual std::vector<std::string> labels() = 0;
};

}  // namespace quillbox
