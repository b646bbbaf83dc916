// LoginItem as an XDG autostart entry that starts the app with "--minimized":
// through the installed `quillbox` command when the app runs installed, the
// build folder's only when it runs from there.
#pragma once

#include <filesystem>
#include <string>

#include "services/login_item.h"

namespace quillbox {

class XdgAutostart : public LoginItem {
public:
    // Empty arguments: the running executable (/proc/self/exe) and
    // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    explicit XdgAutostart(std::string executable = {}, std::filesystem::path folder = {});

    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

    std::filesystem::path entry_path() const;

private:
    std::string executable_;
    std::filesystem::path folder_;
};

// The path an autostart entry names for the running executable's path (as
// /proc/self/exe reads it): the `quillbox` launcher when the running
// executable is the app it starts and the launcher is where it belongs.
std::string login_executable(std::string running);

// One argument of an Exec line, quoted by the desktop-entry rules (quoting,
// then the escaping of string values, and %% for a literal percent sign).
// Fails for characters an Exec line cannot carry.
Result<std::string> desktop_exec_argument(const std::string& arg);

}  // namespace quillbox
