// Turning the app's GNOME Shell extension on for the user: copied into the
// user's extensions folder when the system has none (a build run from its
// folder, or a user install), then enabled through org.gnome.Shell.Extensions.
// GNOME on Wayland loads an extension added while the shell runs only at the
// next log-in; the answer says so.
#pragma once

#include <string>

#include "shell/result.h"

namespace quillbox::gnome {

struct ExtensionPlaces {
    std::string system_dirs;  // XDG_DATA_DIRS-style list where a system-wide copy may be
    std::string user_dir;     // the user's data folder ($XDG_DATA_HOME)
    std::string bundled;      // the app's copies: <bundled>/43, <bundled>/45
};

// The places of this installation and this user.
ExtensionPlaces default_extension_places();

// Which copy fits a shell of `shell_version` ("43.9"): the bundled folder's "43" or "45".
std::string extension_family(const std::string& shell_version);

// Copies the extension for the user unless a copy is already installed;
// answers the folder it is in now. Blocks on file I/O only.
Result<std::string> install_extension_for_user(const ExtensionPlaces& places, const std::string& shell_version);

// Installs when needed and enables it; the text for the user. Blocks its
// worker on the session bus (bounded).
Result<std::string> turn_on_extension();

}  // namespace quillbox::gnome
