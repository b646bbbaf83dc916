// The per-user base folders of the XDG layout.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quillbox {

// $<variable> when it holds an absolute path, else $HOME/<under_home>
// ("XDG_CONFIG_HOME" and ".config", "XDG_DATA_HOME" and ".local/share").
inline std::filesystem::path xdg_base_folder(const char* variable, const std::filesystem::path& under_home) {
    const char* xdg = std::getenv(variable);
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / under_home;
}

}  // namespace quillbox
