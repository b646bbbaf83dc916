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
    Session s{env("DISPLAY"), env("WAYLAND_DISPLAY"), env("XDG_SESSION_TYPE"), {}, {}};
    if (s.is_wayland()) {
        wl::Probe probe = wl::probe_globals(s.wayland_display);
        s.wayland_globals = std::move(probe.globals);
        s.wayland_error = std::move(probe.error);
    }
    return s;
}

}  // namespace quillbox::platform
