// The launch arguments: what this start asks for. Read before anything else
// starts, so --help and --version need no display.
#pragma once

#include <string>
#include <vector>

namespace quillbox {

// What a launch asks the (running or starting) instance to do.
enum class LaunchAction {
    none,       // a plain start; a running instance shows its settings window
    translate,  // the three flows, as their shortcuts start them
    popup,
    enhance,
    settings,   // show and focus the settings window
    quit,       // the same quit as the menus' "Quit"
};

struct LaunchRequest {
    LaunchAction action = LaunchAction::none;
    bool minimized = false;  // start without showing the settings window (a tray offers it)
    bool help = false;
    bool version = false;
    bool diagnose = false;   // print which backend serves each role, and exit
    std::string error;       // an argument not understood; the usage follows it
};

LaunchRequest parse_command_line(const std::vector<std::string>& args);

// Wire name of an action ("translate", ...), "" for none.
const char* action_name(LaunchAction action);
LaunchAction action_from_name(const std::string& name);

// The text of --help.
std::string usage_text(const std::string& program);

}  // namespace quillbox
