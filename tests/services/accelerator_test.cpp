#include <gtest/gtest.h>

#include "services/accelerator.h"

namespace quillbox::test {
namespace {

struct Good {
    const char* text;
    unsigned mods;
    const char* key;
};

TEST(Accelerator, ParsesModifierAndKeyNames) {
    const Good cases[] = {
        {"CommandOrControl+Alt+T", kModControl | kModAlt, "T"},
        {"CmdOrCtrl+Shift+p", kModControl | kModShift, "P"},
        {"Command+Option+E", kModControl | kModAlt, "E"},
        {"cmd+ctrl+control+1", kModControl, "1"},
        {"Super+Meta+Space", kModSuper, "Space"},
        {"ALT+f5", kModAlt, "F5"},
        {"Ctrl+F24", kModControl, "F24"},
        {"Control+Enter", kModControl, "Enter"},
        {"Control+Return", kModControl, "Enter"},
        {"Alt+Tab", kModAlt, "Tab"},
        {"Shift+escape", kModShift, "Escape"},
        {"Ctrl+Esc", kModControl, "Escape"},
        {"Ctrl+Backspace", kModControl, "Backspace"},
        {"Ctrl+Delete", kModControl, "Delete"},
        {"Ctrl+Insert", kModControl, "Insert"},
        {"Ctrl+Home", kModControl, "Home"},
        {"Ctrl+End", kModControl, "End"},
        {"Ctrl+PageUp", kModControl, "PageUp"},
        {"Ctrl+pagedown", kModControl, "PageDown"},
        {"Ctrl+ArrowUp", kModControl, "Up"},
        {"Ctrl+Up", kModControl, "Up"},
        {"Ctrl+ArrowLeft", kModControl, "Left"},
        {"Ctrl+Right", kModControl, "Right"},
        {"Ctrl+Down", kModControl, "Down"},
        {"Ctrl+/", kModControl, "/"},
        {"Ctrl+Shift+!", kModControl | kModShift, "!"},
        {"Ctrl+,", kModControl, ","},
        {"Ctrl++", kModControl, "+"},
        {"Ctrl+Plus", kModControl, "+"},
        {"Alt+Slash", kModAlt, "/"},
        {"Control+Alt+ ", kModControl | kModAlt, "Space"},  // a page's key value for the space bar
        {"F12", 0, "F12"},
    };
    for (const Good& c : cases) {
        auto r = parse_accelerator(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        EXPECT_EQ(r.value().modifiers, c.mods) << c.text;
        EXPECT_EQ(r.value().key, c.key) << c.text;
    }
}

TEST(Accelerator, RefusesTextsWithoutOneKnownKeyAndNamesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "no key"},
        {"CommandOrControl+Shift", "no key"},
        {"Ctrl+Alt", "no key"},
        {"Ctrl+A+B", "more than one key"},
        {"Ctrl+Hyper+T", "unknown key \"Hyper\""},
        {"Ctrl+F25", "unknown key \"F25\""},
        {"Ctrl++T", "empty part"},
        {"Ctrl+", "empty part"},
        {"Ctrl+é", "unknown key"},
    };
    for (const auto& [text, why] : cases) {
        auto r = parse_accelerator(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(r.error().message.find(std::string("\"") + text + "\""), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find(why), std::string::npos) << r.error().message;
    }
}

TEST(Accelerator, AGlobalShortcutNeedsCtrlAltOrSuper) {
    for (const char* ok : {"Ctrl+T", "Alt+F4", "Super+Space", "CommandOrControl+Shift+Y", "Super+Shift+Y"}) {
        EXPECT_TRUE(check_global_shortcut(ok, parse_accelerator(ok).value()).ok()) << ok;
    }
    for (const char* bad : {"T", "Shift+T", "F12", "+", "Shift+Space"}) {
        auto r = check_global_shortcut(bad, parse_accelerator(bad).value());
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_NE(r.error().message.find("needs Ctrl, Alt or Super"), std::string::npos) << r.error().message;
    }
}

}  // namespace
}  // namespace quillbox::test
