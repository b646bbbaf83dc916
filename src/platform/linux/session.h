// What the desktop session offers, read once at start-up: the environment,
// then (in Wayland sessions) what the desktop portal and the compositor
// answer on the session bus.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace quillbox::platform {

struct Session {
    std::string display;          // DISPLAY: an X server (XWayland counts)
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...
    std::string current_desktop;  // XDG_CURRENT_DESKTOP: "KDE", "GNOME", "sway", ...
    // Interfaces org.freedesktop.portal.Desktop offers, by short name
    // ("GlobalShortcuts", "RemoteDesktop", "Screenshot") with their version property.
    std::map<std::string, std::uint32_t> portals;
    bool kwin_scripting = false;  // org.kde.KWin answers at /Scripting
    bool gnome_shell = false;     // org.gnome.Shell is on the session bus
    // The interface version the app's GNOME Shell extension reports; 0 when
    // it does not answer (not installed, not enabled, or added since log-in).
    std::uint32_t gnome_helper_version = 0;
    // Why the shortcuts portal is no use although it is offered: it refused a
    // session (GNOME 43's portal refuses every CreateSession). Empty: it took one.
    std::string shortcuts_refused;
    std::string bus_note;         // why the bus probe found nothing, when it did not run or failed
    // The globals the Wayland compositor offers (a registry round trip at
    // start-up); empty when there is no Wayland session or no connection.
    std::set<std::string> wayland_globals;
    std::string wayland_error;  // why the compositor could not be reached

    // The variables, then the compositor's globals when the session is Wayland.
    static Session from_environment();

    bool has_x11() const { return !display.empty(); }
    bool is_wayland() const { return !wayland_display.empty() || session_type == "wayland"; }
    // An X server that is the whole desktop: its grabs and synthesized keys
    // reach every window. Under XWayland they reach X11 windows only.
    bool is_x11_session() const { return has_x11() && !is_wayland(); }
    // One line for people: "wayland (WAYLAND_DISPLAY=wayland-1, DISPLAY=:0, desktop KDE)".
    std::string describe() const;
    // 0 when the portal does not offer the interface.
    std::uint32_t portal_version(const std::string& name) const {
        auto it = portals.find(name);
        return it == portals.end() ? 0 : it->second;
    }
    bool offers(const char* wayland_global) const { return wayland_globals.count(wayland_global) > 0; }
};

}  // namespace quillbox::platform
