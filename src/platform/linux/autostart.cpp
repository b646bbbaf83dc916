#include "platform/linux/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "services/settings_store.h"
#include "services/user_folders.h"
#include "shell/identity.h"

namespace quillbox {
namespace fs = std::filesystem;

namespace {

std::string self_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : login_executable(p.string());
}

fs::path default_autostart_folder() { return xdg_base_folder("XDG_CONFIG_HOME", ".config") / "autostart"; }

}  // namespace

std::string login_executable(std::string running) {
    // A package upgrade replaces the file under a running process; the kernel
    // then names it "<path> (deleted)", while the path holds the new version.
    const std::string deleted = " (deleted)";
    if (running.size() > deleted.size() && running.compare(running.size() - deleted.size(), deleted.size(), deleted) == 0)
        running.resize(running.size() - deleted.size());
    // The app itself is started by the `quillbox` launcher: the entry names
    // that command (beside the app in a build folder, in the binaries' folder
    // when installed), which hands --minimized to an instance already running
    // and keeps its path when a later package moves the app.
    const fs::path app(running);
    if (app.filename() != "quillbox-app") return running;
    for (const fs::path& launcher : {app.parent_path() / "quillbox", app.parent_path() / QUILLBOX_LAUNCHER_FROM_APP}) {
        std::error_code ec;
        if (fs::is_regular_file(launcher, ec) && ::access(launcher.c_str(), X_OK) == 0)
            return launcher.lexically_normal().string();
    }
    return running;
}

Result<std::string> desktop_exec_argument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return make_error("The path cannot be written to an autostart entry: " + arg);
        // Inside quotes, these four are escaped with a backslash...
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // ...then the value is escaped as a string (a backslash doubles again) and
    // '%' is the field-code escape.
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

XdgAutostart::XdgAutostart(std::string executable, fs::path folder)
    : executable_(executable.empty() ? self_executable() : std::move(executable)),
      folder_(folder.empty() ? default_autostart_folder() : std::move(folder)) {}

fs::path XdgAutostart::entry_path() const { return folder_ / (std::string(identity::kIdentifier) + ".desktop"); }

Result<void> XdgAutostart::enable() {
    if (executable_.empty()) return make_error("Cannot enable start at login: the executable's path is unknown");
    auto exec = desktop_exec_argument(executable_);
    if (!exec) return exec.error();
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << identity::kProductName << "\n"
          << "Comment=Translate selected text with a shortcut\n"
          << "Icon=" << identity::kIdentifier << "\n"
          << "Exec=" << exec.value() << " --minimized\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    auto written = write_file_atomically(entry_path(), entry.str());
    if (!written) return make_error("Cannot enable start at login: " + written.error().message);
    return {};
}

Result<void> XdgAutostart::disable() {
    std::error_code ec;
    fs::remove(entry_path(), ec);
    if (ec) return make_error("Cannot disable start at login: " + ec.message());
    return {};
}

Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    bool exists = fs::is_regular_file(entry_path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return make_error("Cannot read the autostart entry: " + ec.message());
    if (!exists) return false;
    // A desktop may switch the entry off in place rather than delete it.
    std::ifstream in(entry_path());
    std::string line;
    while (std::getline(in, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

}  // namespace quillbox
