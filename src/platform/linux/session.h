// What the desktop session offers, read from the environment once at start-up.
#pragma once

#include <set>
#include <string>

namespace quillbox::platform {

struct Session {
    std::string display;          // DISPLAY: an X server (XWayland counts)
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...
    // The globals the Wayland compositor offers (a registry round trip at
    // start-up); empty when there is no Wayland session or no connection.
    std::set<std::string> wayland_globals;
    std::string wayland_error;  // why the compositor could not be reached

    // The variables, then the compositor's globals when the session is Wayland.
    static Session from_environment();

    bool has_x11() const { return !display.empty(); }
    bool is_wayland() const { return !wayland_display.empty() || session_type == "wayland"; }
    bool offers(const char* wayland_global) const { return wayland_globals.count(wayland_global) > 0; }
};

}  // namespace quillbox::platform
