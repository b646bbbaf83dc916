// The actions a launch hands to the one running instance, written once:
// `quillbox --<name>`, the application's action of that name on the session
// bus (org.gtk.Actions) and the --help lines. No toolkit and no library: the
// launcher, which starts no toolkit, reads it too.
#pragma once

#include <string>
#include <string_view>

namespace quillbox {

// What a launch asks the (running or starting) instance to do.
enum class LaunchAction {
    none,       // a plain start; a running instance shows its settings window
    translate,  // the flows, as their shortcuts start them
    popup,
    enhance,
    screen_area,  // read an area of the screen and show its translation in the popup
    settings,   // show and focus the settings window
    quit,       // the same quit as the menus' "Quit"
    named,      // one of the user's actions by its name: `quillbox --action NAME`
};

struct LaunchActionInfo {
    LaunchAction action;
    const char* name;  // the flag without "--", the action's name on the bus
    const char* help;  // its line in --help
};

// In the order --help lists them.
inline constexpr LaunchActionInfo kLaunchActions[] = {
    {LaunchAction::translate, "translate", "translate the selection and replace it"},
    {LaunchAction::popup, "popup", "translate the selection and show it in the popup"},
    {LaunchAction::enhance, "enhance", "rewrite the selection into a clearer text"},
    {LaunchAction::screen_area, "screen-area", "translate the text in an area of the screen, shown in the popup"},
    {LaunchAction::settings, "settings", "show the settings window"},
    {LaunchAction::quit, "quit", "quit the running instance"},
};

// `quillbox --action NAME`: the flag, and on the bus the application's action
// of this name with NAME as its string parameter. Inside the app a request for
// it travels as the text "action:NAME".
inline constexpr const char* kNamedAction = "action";
inline constexpr const char* kNamedActionHelp = "run the action of that name (Settings, Actions tab)";

inline std::string named_action_text(std::string_view name) { return std::string(kNamedAction) + ":" + std::string(name); }

// The name in an "action:NAME" text; false for any other text.
inline bool parse_named_action(std::string_view text, std::string& name) {
    constexpr std::string_view prefix = "action:";
    if (text.substr(0, prefix.size()) != prefix) return false;
    name = std::string(text.substr(prefix.size()));
    return true;
}

}  // namespace quillbox
