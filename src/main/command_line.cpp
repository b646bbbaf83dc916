#include "main/command_line.h"

#include <algorithm>
#include <iterator>

namespace quillbox {
namespace {

// "--translate, --popup, ..., --quit and --action".
std::string action_flags() {
    std::string out;
    for (const auto& a : kLaunchActions) out += std::string("--") + a.name + ", ";
    out.resize(out.size() - 2);
    return out + " and --" + kNamedAction;
}

// One action per launch: two would race for the one busy flag.
void take_action(LaunchRequest& request, LaunchAction action, const std::string& name = "") {
    if (request.action != LaunchAction::none && (request.action != action || request.action_name != name)) {
        request.error = "only one of " + action_flags() + " may be given";
    }
    request.action = action;
    request.action_name = name;
}

}  // namespace

const char* action_name(LaunchAction action) {
    if (action == LaunchAction::named) return kNamedAction;
    for (const auto& a : kLaunchActions)
        if (a.action == action) return a.name;
    return "";
}

std::string launch_text(const LaunchRequest& request) {
    if (request.action == LaunchAction::named) return named_action_text(request.action_name);
    return action_name(request.action);
}

LaunchAction action_from_name(const std::string& name) {
    for (const auto& a : kLaunchActions)
        if (name == a.name) return a.action;
    return LaunchAction::none;
}

LaunchRequest parse_command_line(const std::vector<std::string>& args) {
    LaunchRequest request;
    const std::string named_flag = std::string("--") + kNamedAction;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == named_flag || arg.rfind(named_flag + "=", 0) == 0) {
            std::string name;
            if (arg == named_flag) {
                if (i + 1 < args.size()) name = args[++i];
            } else {
                name = arg.substr(named_flag.size() + 1);
            }
            if (name.empty()) {
                if (request.error.empty()) request.error = named_flag + " needs the name of an action";
                continue;
            }
            take_action(request, LaunchAction::named, name);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            request.help = true;
        } else if (arg == "--version") {
            request.version = true;
        } else if (arg == "--diagnose") {
            request.diagnose = true;
        } else if (arg == "--minimized") {
            request.minimized = true;
        } else if (arg.rfind("--", 0) == 0 && action_from_name(arg.substr(2)) != LaunchAction::none) {
            take_action(request, action_from_name(arg.substr(2)));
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
        // Two spaces at least between a flag and its text (the manual page is
        // made from them); a flag too long for the column has its text below.
        if (flag.size() + 2 > 14) actions += "  " + flag + "\n                " + a.help + "\n";
        else actions += "  " + flag + std::string(14 - flag.size(), ' ') + a.help + "\n";
    }
    actions += std::string("  --") + kNamedAction + " NAME\n                " + kNamedActionHelp + "\n";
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
