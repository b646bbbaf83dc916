#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "main/command_line.h"
#include "shell/identity.h"

namespace quillbox::test {
namespace {

TEST(CommandLine, ReadsActionsOptionsAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        LaunchAction action;
        bool minimized, help, version;
        const char* error;  // part of the error, "" for none
    };
    const Case cases[] = {
        {{}, LaunchAction::none, false, false, false, ""},
        {{"--minimized"}, LaunchAction::none, true, false, false, ""},
        {{"--translate"}, LaunchAction::translate, false, false, false, ""},
        {{"--minimized", "--popup"}, LaunchAction::popup, true, false, false, ""},
        {{"--enhance"}, LaunchAction::enhance, false, false, false, ""},
        {{"--settings"}, LaunchAction::settings, false, false, false, ""},
        {{"--quit"}, LaunchAction::quit, false, false, false, ""},
        {{"--translate", "--translate"}, LaunchAction::translate, false, false, false, ""},
        {{"-h"}, LaunchAction::none, false, true, false, ""},
        {{"--help", "--version"}, LaunchAction::none, false, true, true, ""},
        {{"--translate", "--quit"}, LaunchAction::quit, false, false, false, "only one of"},
        {{"--none"}, LaunchAction::none, false, false, false, "unknown argument: --none"},
        {{"translate"}, LaunchAction::none, false, false, false, "unknown argument: translate"},
        {{"--Translate"}, LaunchAction::none, false, false, false, "unknown argument: --Translate"},
        {{"--action", "Make it formal"}, LaunchAction::named, false, false, false, ""},
        {{"--action=Explain", "--minimized"}, LaunchAction::named, true, false, false, ""},
        {{"--action"}, LaunchAction::none, false, false, false, "--action needs the name of an action"},
        {{"--action="}, LaunchAction::none, false, false, false, "--action needs the name of an action"},
        {{"--action", "Explain", "--translate"}, LaunchAction::translate, false, false, false, "only one of"},
        {{"--action", "Explain", "--action", "Make it formal"}, LaunchAction::named, false, false, false, "only one of"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        LaunchRequest r = parse_command_line(c.args);
        EXPECT_EQ(r.action, c.action) << shown;
        EXPECT_EQ(r.minimized, c.minimized) << shown;
        EXPECT_EQ(r.help, c.help) << shown;
        EXPECT_EQ(r.version, c.version) << shown;
        if (*c.error) EXPECT_NE(r.error.find(c.error), std::string::npos) << shown << " → " << r.error;
        else EXPECT_EQ(r.error, "") << shown;
    }
}

TEST(CommandLine, ActionNamesRoundTripAndTheHelpNamesEveryAction) {
    const std::string help = usage_text("quillbox");
    for (auto a : {LaunchAction::translate, LaunchAction::popup, LaunchAction::enhance, LaunchAction::screen_area,
                   LaunchAction::settings, LaunchAction::quit}) {
        EXPECT_EQ(action_from_name(action_name(a)), a);
        EXPECT_NE(help.find(std::string("--") + action_name(a)), std::string::npos) << action_name(a);
    }
    EXPECT_STREQ(action_name(LaunchAction::none), "");
    EXPECT_NE(help.find("--diagnose"), std::string::npos);
    EXPECT_TRUE(parse_command_line({"--diagnose"}).diagnose);
    EXPECT_FALSE(parse_command_line({"--translate"}).diagnose);
    EXPECT_EQ(action_from_name("settings "), LaunchAction::none);
}

// The help lists the actions in two aligned columns, as before the table.
TEST(CommandLine, HelpListsTheActionsInAlignedColumns) {
    const std::string help = usage_text("quillbox");
    EXPECT_NE(help.find("  --translate   translate the selection and replace it\n"
                        "  --popup       translate the selection and show it in the popup\n"
                        "  --enhance     rewrite the selection into a clearer text\n"
                        "  --screen-area\n"
                        "                translate the text in an area of the screen, shown in the popup\n"
                        "  --settings    show the settings window\n"
                        "  --quit        quit the running instance\n"
                        "  --action NAME\n"
                        "                run the action of that name (Settings, Actions tab)\n\n"),
              std::string::npos)
        << help;
    EXPECT_EQ(parse_command_line({"--popup", "--enhance"}).error,
              "only one of --translate, --popup, --enhance, --screen-area, --settings, --quit and --action may be given");
    // The action's name as given, spaces and all, reaches the instance.
    const LaunchRequest named = parse_command_line({"--action", "Make it formal"});
    EXPECT_EQ(named.action_name, "Make it formal");
    EXPECT_EQ(launch_text(named), "action:Make it formal");
    EXPECT_EQ(launch_text(parse_command_line({"--popup"})), "popup");
}

// Every action the installed desktop entry offers is one the launcher hands on.
TEST(CommandLine, TheDesktopEntryOffersOnlyLaunchActions) {
    std::ifstream entry(QB_DESKTOP_ENTRY);
    ASSERT_TRUE(entry) << QB_DESKTOP_ENTRY;
    const std::string prefix = std::string("Exec=") + identity::kPackageName + " --";
    int actions = 0;
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        ++actions;
        EXPECT_NE(action_from_name(line.substr(prefix.size())), LaunchAction::none) << line;
    }
    EXPECT_EQ(actions, 3);  // translate, popup, enhance
}

}  // namespace
}  // namespace quillbox::test
