#include "platform/linux/session.h"

#include <cstdlib>

namespace quillbox::platform {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

Session Session::from_environment() { return Session{env("DISPLAY"), env("WAYLAND_DISPLAY"), env("XDG_SESSION_TYPE")}; }

}  // namespace quillbox::platform
