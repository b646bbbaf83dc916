// What the desktop session offers, read from the environment once at start-up.
#pragma once

#include <string>

namespace quillbox::platform {

struct Session {
    std::string display;          // DISPLAY: an X server (XWayland counts)
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...
    std::string current_desktop;  // XDG_CURRENT_DESKTOP: "GNOME", "KDE", "sway", ...

    static Session from_environment();

    bool has_x11() const { return !display.empty(); }
    bool is_wayland() const { return !wayland_display.empty() || session_type == "wayland"; }
    // An X server that is the whole desktop: its grabs and synthesized keys
    // reach every window. Under XWayland they reach X11 windows only.
    bool is_x11_session() const { return has_x11() && !is_wayland(); }
    // One line for people: "wayland (WAYLAND_DISPLAY=wayland-1, DISPLAY=:0, desktop KDE)".
    std::string describe() const;
};

}  // namespace quillbox::platform
