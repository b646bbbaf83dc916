// Parts of the X11 backend that need no X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "automation/automation_core.h"
#include "platform/linux/x11_automation.h"

namespace quillbox::test {
namespace {

using namespace quillbox::x11;

using automation::AutomationCore;

// The Linux rule: a terminal's WM_CLASS instance or class, whole, any case.
TEST(TerminalNames, LinuxTerminalsByWholeClassName) {
    const std::pair<const char*, bool> cases[] = {
        {"xterm", true},          {"XTerm", true},          {"UXTerm", true},         {"URxvt", true},
        {"rxvt", true},           {"rxvt-unicode", true},   {"Gnome-terminal", true}, {"gnome-terminal-server", true},
        {"konsole", true},        {"Xfce4-terminal", true}, {"Tilix", true},          {"Terminator", true},
        {"Alacritty", true},      {"kitty", true},          {"wezterm", true},        {"org.wezfurlong.wezterm", true},
        {"foot", true},           {"st", true},             {"st-256color", true},    {"Lxterminal", true},
        {"Mate-terminal", true},  {"qterminal", true},      {"Sakura", true},         {"terminology", true},
        // Native Wayland terminals by app id.
        {"org.kde.konsole", true}, {"org.gnome.Terminal", true}, {"org.gnome.Console", true}, {"kgx", true},
        {"org.gnome.Ptyxis", true}, {"com.gexperts.Tilix", true}, {"org.kde.dolphin", false},
        // Not substrings: these only contain a terminal's name.
        {"Steam", false},         {"Postman", false},       {"kbterminal", false},    {"xterm-wrapper", false},
        {"Terminal", false},      {"Code", false},          {"firefox", false},       {"Gedit", false},
        {"", false},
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
}  // namespace quillbox::test
