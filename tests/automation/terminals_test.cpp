// The one terminal list, as X11 (WM_CLASS instance and class) and Wayland
// (app id, KWin's resourceClass) spell the names.
#include <gtest/gtest.h>

#include "automation/terminals.h"

namespace quillbox::test {
namespace {

using automation::is_terminal_name;

TEST(TerminalNames, EveryTerminalByItsX11ClassAndItsAppId) {
    struct Case {
        const char* x11_class;  // WM_CLASS class (or instance) under X11
        const char* app_id;     // the app id it reports under Wayland
    };
    const Case terminals[] = {
        {"XTerm", "xterm"},
        {"UXTerm", "uxterm"},
        {"URxvt", "urxvt"},
        {"rxvt-unicode", "rxvt"},
        {"Gnome-terminal", "org.gnome.Terminal"},
        {"gnome-terminal-server", "org.gnome.Terminal"},
        {"kgx", "org.gnome.Console"},
        {"org.gnome.Ptyxis", "org.gnome.Ptyxis"},
        {"konsole", "org.kde.konsole"},
        {"yakuake", "org.kde.yakuake"},
        {"Xfce4-terminal", "org.xfce.terminal"},
        {"Tilix", "com.gexperts.Tilix"},
        {"Terminator", "terminator"},
        {"Alacritty", "Alacritty"},
        {"kitty", "kitty"},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"},
        {"wezterm", "org.wezfurlong.wezterm"},
        {"foot", "footclient"},
        {"st-256color", "st"},
        {"Lxterminal", "lxterminal"},
        {"Mate-terminal", "mate-terminal"},
        {"qterminal", "qterminal"},
        {"Sakura", "sakura"},
        {"terminology", "terminology"},
        {"Io.elementary.terminal", "io.elementary.terminal"},
        {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
    };
    for (const Case& c : terminals) {
        EXPECT_TRUE(is_terminal_name(c.x11_class)) << c.x11_class;
        EXPECT_TRUE(is_terminal_name(c.app_id)) << c.app_id;
    }
}

// Whole names only: these merely contain a terminal's name, or are not one.
TEST(TerminalNames, NamesThatOnlyContainATerminalsAreNotTerminals) {
    for (const char* name : {"Steam", "Postman", "kbterminal", "xterm-wrapper", "Terminal", "Code", "firefox", "Gedit",
                             "org.kde.dolphin", "org.kde.kate", "org.gnome.TextEditor", ""}) {
        EXPECT_FALSE(is_terminal_name(name)) << name;
    }
}

}  // namespace
}  // namespace quillbox::test
