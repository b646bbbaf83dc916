// The Wayland parts that need no compositor: keysym lookup in real keymaps
// and the process id in sway's layout tree.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <linux/input-event-codes.h>

#include "platform/linux/wayland/keymap.h"
#include "platform/linux/wayland/sway_ipc.h"

namespace quillbox::test {
namespace {

using wl::Keymap;

TEST(WaylandKeymap, KeysymsFindTheKeyOfTheLayout) {
    struct Case {
        const char* layout;
        std::uint32_t keysym;
        std::optional<std::uint32_t> evdev;
    };
    const Case cases[] = {
        {"us", XKB_KEY_c, KEY_C},
        {"us", XKB_KEY_v, KEY_V},
        {"us", XKB_KEY_Control_L, KEY_LEFTCTRL},
        {"us", XKB_KEY_Shift_L, KEY_LEFTSHIFT},
        {"us", XKB_KEY_Insert, KEY_INSERT},
        // German: y and z change places; the keysym decides, not the US key.
        {"de", XKB_KEY_z, KEY_Y},
        {"de", XKB_KEY_y, KEY_Z},
        // French AZERTY: q and a swap, and c stays.
        {"fr", XKB_KEY_a, KEY_Q},
        {"fr", XKB_KEY_c, KEY_C},
        // Russian: no Latin letter on the first level of the first layout.
        {"ru", XKB_KEY_c, std::nullopt},
        {"us", XKB_KEY_Cyrillic_a, std::nullopt},
        // Only on a shifted level: not typed by the key alone.
        {"us", XKB_KEY_C, std::nullopt},
    };
    for (const Case& c : cases) {
        auto keymap = Keymap::from_names(c.layout);
        ASSERT_NE(keymap, nullptr) << c.layout;
        EXPECT_EQ(keymap->evdev_code_for(c.keysym), c.evdev) << c.layout << " keysym " << std::hex << c.keysym;
    }
}

TEST(WaylandKeymap, TheTextRoundTripsAndGarbageIsRefused) {
    auto de = Keymap::from_names("de");
    ASSERT_NE(de, nullptr);
    auto again = Keymap::from_text(de->text());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->evdev_code_for(XKB_KEY_z), KEY_Y);
    EXPECT_EQ(Keymap::from_text("xkb_keymap { nonsense"), nullptr);
    EXPECT_EQ(Keymap::from_text(""), nullptr);
}

TEST(WaylandKeymap, ModifierStateFollowsOurKeys) {
    auto us = Keymap::from_names("us");
    ASSERT_NE(us, nullptr);
    const Keymap::Mods ctrl = us->press(KEY_LEFTCTRL, true);
    EXPECT_NE(ctrl.depressed, 0u);
    const Keymap::Mods both = us->press(KEY_LEFTSHIFT, true);
    EXPECT_NE(both.depressed, ctrl.depressed);
    EXPECT_EQ(us->press(KEY_C, true), both);  // a letter changes no modifier
    us->press(KEY_LEFTSHIFT, false);
    EXPECT_EQ(us->press(KEY_LEFTCTRL, false), Keymap::Mods{});
    // A reset forgets a modifier still down.
    us->press(KEY_LEFTALT, true);
    us->reset();
    EXPECT_EQ(us->press(KEY_C, false), Keymap::Mods{});
}

TEST(SwayTree, PidOfTheWindowWithTheAppId) {
    const std::string tree = R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace",
        "nodes":[{"type":"con","app_id":"foot","pid":111,"focused":false},
                 {"type":"con","app_id":"notepad","pid":222,"focused":false,
                  "nodes":[]}],
        "floating_nodes":[{"type":"floating_con","app_id":"foot","pid":333,"focused":true},
                          {"type":"floating_con","app_id":null,"pid":444,
                           "window_properties":{"class":"XTerm","instance":"xterm"}}]}]}]})";
    struct Case {
        const char* app_id;
        long pid;
    };
    const Case cases[] = {
        {"foot", 333},     // the focused one of two
        {"notepad", 222},  // the only one, unfocused
        {"XTerm", 444},    // an XWayland window: its X11 class
        {"konsole", 0},    // none
    };
    for (const Case& c : cases) EXPECT_EQ(wl::pid_in_tree(tree, c.app_id), c.pid) << c.app_id;
    EXPECT_EQ(wl::pid_in_tree("not json", "foot"), 0);
    EXPECT_EQ(wl::pid_in_tree(R"({"app_id":"foot","pid":"12"})", "foot"), 0);  // a pid that is no number
}

TEST(SwayTree, NoSocketNoPid) { EXPECT_EQ(wl::sway_pid_of("/nonexistent/sway-ipc.sock", "foot"), 0); }

}  // namespace
}  // namespace quillbox::test
