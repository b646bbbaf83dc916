// The launch arguments: what this start asks for. Read before anything else
// starts, so --help and --version need no display.
#pragma once

#include <string>
#include <vector>

#include "shell/launch_actions.h"

namespace quillbox {

struct LaunchRequest {
    LaunchAction action = LaunchAction::none;
    std::string action_name;  // for LaunchAction::named: the action's name as given
    bool minimized = false;  // start without showing the settings window (a tray offers it)
    bool help = false;
    bool version = false;
    bool diagnose = false;   // print which backend serves each role, and exit
    std::string error;       // an argument not understood; the usage follows it
};

LaunchRequest parse_command_line(const std::vector<std::string>& args);

// Wire name of an action ("translate", ...), "" for none.
const char* action_name(LaunchAction action);
// What the instance is asked to do: the wire name, or "action:NAME" for a named action.
std::string launch_text(const LaunchRequest& request);
LaunchAction action_from_name(const std::string& name);

// The text of --help.
std::string usage_text(const std::string& program);

}  // namespace quillbox
