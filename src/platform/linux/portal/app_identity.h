// How the desktop portal knows which application is calling. Portals before
// host-app registration (xdg-desktop-portal 1.18 and older: Debian 12,
// Plasma 5.27, GNOME up to 46) read it from the caller's systemd unit, which
// desktop launchers name after the desktop entry
// ("app-gnome-com.lumotranslate.app-1234.scope"; autostart gives
// "app-com.lumotranslate.app@autostart.service"). A process started from a
// terminal sits in the terminal's unit and would pass for the terminal, and
// the portal then files its shortcuts and grants under the wrong name; such a
// process moves itself into a scope of its own, as a launcher would.
#pragma once

#include <string>

namespace quillbox::portal {

// The application id the portal reads from a /proc/PID/cgroup text ("" none).
std::string app_id_from_cgroup(const std::string& cgroup);

// How this process is known to the portal after ensure_app_scope.
enum class AppScope {
    Named,      // its unit already names `app_id`
    Moved,      // it moved itself into app-`app_id`-PID.scope
    Unnamed,    // neither (no systemd user manager): the portal sees no id, or another's
};

// Moves this process into a scope named after `app_id` unless its unit names
// it already. Bounded (2 s); best effort.
AppScope ensure_app_scope(const std::string& app_id);

}  // namespace quillbox::portal
