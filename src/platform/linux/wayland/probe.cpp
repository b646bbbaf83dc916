#include "platform/linux/wayland/probe.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace quillbox::wl {
namespace {

void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{on_global, on_global_remove};

}  // namespace

Probe probe_globals(const std::string& display_name) {
    Probe probe;
    wl_display* display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) {
        probe.error = "cannot connect to the Wayland display " + display_name + ": " + std::strerror(errno);
        return probe;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &probe.globals);
    if (wl_display_roundtrip(display) < 0) {
        probe.error = "the Wayland compositor closed the connection";
        probe.globals.clear();
    } else {
        probe.connected = true;
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe;
}

}  // namespace quillbox::wl
