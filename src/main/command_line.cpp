#include "main/command_line.h"

#include <algorithm>
#include <iterator>

namespace quillbox {
namespace {

// "--translate, --popup, ... and --quit".
std::string action_flags() {
    std::string out;
    const std::size_t n = std::size(kLaunchActions);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " and " : ", ";
        out += std::string("--") + kLaunchActions[i].name;
    }
    return out;
}

}  // namespace

const char* action_name(LaunchAction action) {
    for (const auto& a : kLaunchActions)
        if (a.action == action) return a.name;
    return "";
}

LaunchAction action_from_name(const std::string& name) {
    for (const auto& a : kLaunchActions)
        if (name == a.name) return a.action;
    return LaunchAction::none;
}

LaunchRequest parse_command_line(const std::vector<std::string>& args) {
    LaunchRequest request;
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            request.help = true;
        } else if (arg == "--version") {
            request.version = true;
        } else if (arg == "--diagnose") {
            request.diagnose = true;
        } else if (arg == "--minimized") {
            request.minimized = true;
        } else if (arg.rfind("--", 0) == 0 && action_from_name(arg.substr(2)) != LaunchAction::none) {
            LaunchAction action = action_from_name(arg.substr(2));
            // One action per launch: two would race for the one busy flag.
            if (request.action != LaunchAction::none && request.action != action) {
                request.error = "only one of " + action_flags() + " may be given";
            }
            request.action = action;
        } else if (request.error.empty()) {
            request.error = "unknown argument: " + arg;
        }
    }
    return request;
}

std::string usage_text(const std::string& program) {
    std::string actions;
    for (const auto& a : kLaunchActions) {
        std::string flag = std::string("--") + a.name;
        flag.resize(std::max<std::size_t>(flag.size() + 1, 14), ' ');
        actions += "  " + flag + a.help + "\n";
    }
    return "Usage: " + program + " [--minimized] [ACTION]\n"
           "Select text in any application, press a shortcut, get it translated.\n"
           "\n"
           "Actions run in the running instance (which is started if none runs):\n" +
           actions +
           "\n"
           "Options:\n"
           "  --minimized   start without showing the settings window when the\n"
           "                desktop has a status-bar tray (used by Start at Login)\n"
           "  --diagnose    show what this desktop session offers the app (shortcuts,\n"
           "                keys, clipboard, the application in front) and exit\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n";
}

}  // namespace quillbox
