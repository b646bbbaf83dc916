// What the desktop session offers, read from the environment once at start-up.
#pragma once

#include <string>

namespace quillbox::platform {

struct Session {
    std::string display;          // DISPLAY: an X server (XWayland counts)
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...

    static Session from_environment();

    bool has_x11() const { return !display.empty(); }
    bool is_wayland() const { return !wayland_display.empty() || session_type == "wayland"; }
};

}  // namespace quillbox::platform
