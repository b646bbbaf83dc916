#include "platform/linux/session.h"

#include <cstdlib>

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
    return s;
}

}  // namespace quillbox::platform
