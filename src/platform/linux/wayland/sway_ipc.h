// Process ids of windows from sway's IPC socket (SWAYSOCK): the layout tree
// names each window's app id and pid, which foreign-toplevel does not.
#pragma once

#include <string>

namespace quillbox::wl {

// The pid of the window with `app_id` (the focused one when several match)
// in the layout tree that sway's IPC socket at `socket_path` sends; 0 when
// the socket does not answer or no window matches.
long sway_pid_of(const std::string& socket_path, const std::string& app_id);

// Runs `command` as sway's IPC socket at `socket_path` would from its
// config; false when the socket does not answer or sway refused it.
bool sway_command(const std::string& socket_path, const std::string& command);

// The pid of the window with `app_id` in a layout tree as sway sends it (JSON).
long pid_in_tree(const std::string& tree_json, const std::string& app_id);

}  // namespace quillbox::wl
