// Parts of the X11 backend that need no X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "automation/automation_core.h"
#include "platform/linux/x11_automation.h"

namespace quillbox::x11 {
namespace {

using automation::AutomationCore;

TEST(TerminalNames, LinuxAndPipelineTerminals) {
    const std::pair<const char*, bool> cases[] = {
        {"XTerm", true},        {"UXTerm", true},     {"Gnome-terminal", true}, {"konsole", true},
        {"URxvt", true},        {"Tilix", true},      {"Terminator", true},     {"foot", true},
        {"st-256color", true},  {"st", true},         {"Alacritty", true},      {"kitty", true},
        {"org.wezfurlong.wezterm", true},             {"Yakuake", true},        {"Sakura", true},
        {"Guake", true},        {"Xfce4-terminal", true},
        {"Code", false},        {"firefox", false},   {"Steam", false},         {"Postman", false},
        {"Gedit", false},       {"", false},
    };
    for (auto [name, terminal] : cases) EXPECT_EQ(is_terminal_name(name), terminal) << name;
}

TEST(X11Unavailable, NoDisplayGivesAClearError) {
    ::unsetenv("DISPLAY");
    AutomationCore core(std::make_shared<X11AutomationBackend>());
    auto front = core.get_target_app();
    ASSERT_FALSE(front.ok());
    EXPECT_EQ(front.error().message, "Failed to get active app: no X display (DISPLAY is not set)");
    const std::string keys = "Keyboard automation needs an X11 session with the XTEST extension: "
                             "no X display (DISPLAY is not set)";
    auto copy = core.simulate_copy();
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().message, keys);
    auto terminal = core.simulate_terminal_replace();
    ASSERT_FALSE(terminal.ok());
    EXPECT_EQ(terminal.error().message, "Terminal replace failed: " + keys);
}

}  // namespace
}  // namespace quillbox::x11
