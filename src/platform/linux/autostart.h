// LoginItem as an XDG autostart entry that starts this executable with
// "--minimized".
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

// One argument of an Exec line, quoted by the desktop-entry rules (quoting,
// then the escaping of string values, and %% for a literal percent sign).
// Fails for characters an Exec line cannot carry.
Result<std::string> desktop_exec_argument(const std::string& arg);

}  // namespace quillbox
