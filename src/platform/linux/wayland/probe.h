// What the Wayland compositor offers, asked once at start-up: a short
// connection that lists the registry's globals and ends.
#pragma once

#include <set>
#include <string>

namespace quillbox::wl {

struct Probe {
    bool connected = false;
    std::set<std::string> globals;  // interface names
    std::string error;              // why there was no connection
};

// `display_name` empty: WAYLAND_DISPLAY (or "wayland-0").
Probe probe_globals(const std::string& display_name);

}  // namespace quillbox::wl
