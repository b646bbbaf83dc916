#include "main/command_line.h"

#include <utility>

namespace quillbox {
namespace {

constexpr std::pair<const char*, LaunchAction> kActions[] = {
    {"translate", LaunchAction::translate}, {"popup", LaunchAction::popup}, {"enhance", LaunchAction::enhance},
    {"settings", LaunchAction::settings},   {"quit", LaunchAction::quit},
};

}  // namespace

const char* action_name(LaunchAction action) {
    for (auto& [name, a] : kActions)
        if (a == action) return name;
    return "";
}

LaunchAction action_from_name(const std::string& name) {
    for (auto& [n, a] : kActions)
        if (name == n) return a;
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
                request.error = "only one of --translate, --popup, --enhance, --settings and --quit may be given";
            }
            request.action = action;
        } else if (request.error.empty()) {
            request.error = "unknown argument: " + arg;
        }
    }
    return request;
}

std::string usage_text(const std::string& program) {
    return "Usage: " + program + " [--minimized] [ACTION]\n"
           "Select text in any application, press a shortcut, get it translated.\n"
           "\n"
           "Actions run in the running instance (which is started if none runs):\n"
           "  --translate   translate the selection and replace it\n"
           "  --popup       translate the selection and show it in the popup\n"
           "  --enhance     rewrite the selection into a clearer text\n"
           "  --settings    show the settings window\n"
           "  --quit        quit the running instance\n"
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
