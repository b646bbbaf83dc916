#include "platform/linux/session.h"

#include <cstdlib>

#include "platform/linux/wayland/probe.h"

namespace quillbox::platform {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

Session Session::from_environment() {
    Session s;
    s.display = env("DISPLAY");
    s.wayland_display = env("WAYLAND_DISPLAY");
    s.session_type = env("XDG_SESSION_TYPE");
    s.current_desktop = env("XDG_CURRENT_DESKTOP");
    if (s.is_wayland()) {
        wl::Probe probe = wl::probe_globals(s.wayland_display);
        s.wayland_globals = std::move(probe.globals);
        s.wayland_error = std::move(probe.error);
    }
    return s;
}

std::string Session::describe() const {
    std::string kind = is_wayland() ? "wayland" : has_x11() ? "x11" : session_type.empty() ? "no display" : session_type;
    std::string facts;
    auto add = [&](const std::string& fact) { facts += (facts.empty() ? "" : ", ") + fact; };
    if (!wayland_display.empty()) add("WAYLAND_DISPLAY=" + wayland_display);
    if (!display.empty()) add("DISPLAY=" + display);
    if (!session_type.empty()) add("XDG_SESSION_TYPE=" + session_type);
    if (!current_desktop.empty()) add("desktop " + current_desktop);
    return facts.empty() ? kind : kind + " (" + facts + ")";
}

}  // namespace quillbox::platform
