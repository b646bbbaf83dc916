// gtest first: Xlib defines macros (None, Bool) that clash with it.
#include "display_env.h"
#include "main_loop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <vector>

#include "platform/linux/x11/x11_shortcuts.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;
using test::spin_for;
using test::spin_until;

struct Recorded {
    std::string accelerator;
    ShortcutState state;
    bool operator==(const Recorded&) const = default;
};

class X11ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::gtk_ready()) << "needs an X display: run under tests/support/with-desktop.sh"; }
    void TearDown() override {
        if (shortcuts) (void)shortcuts->unregister_all();
    }
    ShortcutListener listener() {
        return [this](const std::string& acc, ShortcutState s) { events.push_back({acc, s}); };
    }
    // xdotool sends its keys through XTest, like another client would.
    void xdotool(const std::string& args) { ASSERT_EQ(test::run("xdotool " + args), 0) << args; }
    bool lock_on(unsigned mask) {
        XkbStateRec rec;
        XkbGetState(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), XkbUseCoreKbd, &rec);
        return (rec.locked_mods & mask) != 0;
    }

    GlibMainThread main;
    std::unique_ptr<X11GlobalShortcuts> shortcuts = std::make_unique<X11GlobalShortcuts>(main);
    std::vector<Recorded> events;
};

TEST_F(X11ShortcutsTest, AnotherClientsKeysFirePressedThenReleased) {
    ASSERT_TRUE(shortcuts->register_shortcut("CommandOrControl+Alt+T", listener()).ok());
    EXPECT_TRUE(shortcuts->is_registered("Control+Alt+t").value());

    xdotool("keydown ctrl+alt+t");
    ASSERT_TRUE(spin_until([&] { return !events.empty(); }));
    spin_for(200ms);  // held: no release yet
    EXPECT_EQ(events, (std::vector<Recorded>{{"CommandOrControl+Alt+T", ShortcutState::Pressed}}));

    xdotool("keyup t keyup alt keyup ctrl");
    ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
    spin_for(100ms);
    EXPECT_EQ(events, (std::vector<Recorded>{{"CommandOrControl+Alt+T", ShortcutState::Pressed},
                                             {"CommandOrControl+Alt+T", ShortcutState::Released}}));
}

TEST_F(X11ShortcutsTest, OnlyTheExactModifiersFire) {
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+T", listener()).ok());
    xdotool("key ctrl+t");
    xdotool("key ctrl+alt+shift+t");
    spin_for(300ms);
    EXPECT_TRUE(events.empty());
}

TEST_F(X11ShortcutsTest, UnregisterStopsTheEvents) {
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+U", listener()).ok());
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+I", listener()).ok());
    ASSERT_TRUE(shortcuts->unregister("Control+Alt+U").ok());
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+U").value());
    EXPECT_TRUE(shortcuts->unregister("Ctrl+Alt+U").ok());  // not registered: fine

    xdotool("key ctrl+alt+u");
    xdotool("key ctrl+alt+i");
    ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
    spin_for(200ms);
    for (const Recorded& e : events) EXPECT_EQ(e.accelerator, "Ctrl+Alt+I");

    ASSERT_TRUE(shortcuts->unregister_all().ok());
    events.clear();
    xdotool("key ctrl+alt+i");
    spin_for(300ms);
    EXPECT_TRUE(events.empty());
}

TEST_F(X11ShortcutsTest, FiresWithNumLockAndCapsLockOn) {
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+N", listener()).ok());
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        events.clear();
        xdotool(std::string("key ") + lock);
        spin_for(50ms);
        ASSERT_TRUE(lock_on(std::string(lock) == "Num_Lock" ? Mod2Mask : LockMask)) << lock;
        xdotool("key ctrl+alt+n");
        EXPECT_TRUE(spin_until([&] { return events.size() >= 2; })) << lock;
        xdotool(std::string("key ") + lock);  // back off
        spin_for(50ms);
        EXPECT_FALSE(lock_on(std::string(lock) == "Num_Lock" ? Mod2Mask : LockMask)) << lock;
    }
}

TEST_F(X11ShortcutsTest, HeldKeyGivesOnePressed) {
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+R", listener()).ok());
    xdotool("keydown ctrl+alt+r");
    ASSERT_TRUE(spin_until([&] { return !events.empty(); }));
    // A repeating key sends further presses of the same key.
    xdotool("keydown r keydown r keydown r");
    spin_for(700ms);
    xdotool("keyup r keyup alt keyup ctrl");
    ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
    spin_for(100ms);
    EXPECT_EQ(events, (std::vector<Recorded>{{"Ctrl+Alt+R", ShortcutState::Pressed}, {"Ctrl+Alt+R", ShortcutState::Released}}));
}

TEST_F(X11ShortcutsTest, ACombinationHeldByAnotherClientFailsClearly) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    KeyCode g = XKeysymToKeycode(other, XK_g);
    XGrabKey(other, g, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto r = shortcuts->register_shortcut("Ctrl+Alt+G", listener());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Shortcut Ctrl+Alt+G is already in use by another application");
    EXPECT_EQ(r.error().kind, ErrorKind::in_use);
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+G").value());

    XCloseDisplay(other);
    EXPECT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+G", listener()).ok());
}

// Another client's view: whether it could take the combination itself.
int grab_refused = 0;
bool free_for_others(KeySym sym, unsigned mods) {
    Display* other = XOpenDisplay(nullptr);
    if (!other) return false;
    grab_refused = 0;
    auto* old = XSetErrorHandler(+[](Display*, XErrorEvent* e) -> int {
        if (e->error_code == BadAccess) grab_refused = 1;
        return 0;
    });
    XGrabKey(other, XKeysymToKeycode(other, sym), mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    XSetErrorHandler(old);
    XCloseDisplay(other);
    return !grab_refused;
}

TEST_F(X11ShortcutsTest, RefusesBadTexts) {
    auto bad = shortcuts->register_shortcut("Ctrl+Alt+Nope", listener());
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("\"Ctrl+Alt+Nope\""), std::string::npos);
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+Nope").ok());

    // Keys that typing needs are never taken from the other programs.
    for (const char* typing : {"T", "Shift+T", "+", "F12"}) {
        auto r = shortcuts->register_shortcut(typing, listener());
        ASSERT_FALSE(r.ok()) << typing;
        EXPECT_NE(r.error().message.find("needs Ctrl, Alt or Super"), std::string::npos) << r.error().message;
    }
}

// Two actions on the same keys share one grab; each unregister removes one owner.
TEST_F(X11ShortcutsTest, TwoRegistrationsOfOneCombinationAreOneGrabWithTwoOwners) {
    std::vector<Recorded> first, second;
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Shift+F5", [&](const std::string& a, ShortcutState s) {
                                  first.push_back({a, s});
                              }).ok());
    ASSERT_TRUE(shortcuts->register_shortcut("Shift+Control+f5", [&](const std::string& a, ShortcutState s) {
                                  second.push_back({a, s});
                              }).ok());
    xdotool("key ctrl+shift+F5");
    ASSERT_TRUE(spin_until([&] { return first.size() >= 2 && second.size() >= 2; }));
    EXPECT_EQ(first[0], (Recorded{"Ctrl+Shift+F5", ShortcutState::Pressed}));
    EXPECT_EQ(second[0], (Recorded{"Shift+Control+f5", ShortcutState::Pressed}));

    // Removing the first owner keeps the grab for the second.
    ASSERT_TRUE(shortcuts->unregister("Ctrl+Shift+F5").ok());
    EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+F5").value());
    EXPECT_FALSE(free_for_others(XK_F5, ControlMask | ShiftMask));
    first.clear();
    second.clear();
    xdotool("key ctrl+shift+F5");
    ASSERT_TRUE(spin_until([&] { return second.size() >= 2; }));
    EXPECT_TRUE(first.empty());

    ASSERT_TRUE(shortcuts->unregister("Shift+Control+f5").ok());
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+Shift+F5").value());
    EXPECT_TRUE(free_for_others(XK_F5, ControlMask | ShiftMask));
}

TEST_F(X11ShortcutsTest, TheCancelKeyIsHeldOnlyUntilReleased) {
    // Escape alone is no accelerator for the pages...
    EXPECT_FALSE(shortcuts->register_shortcut("Escape", listener()).ok());
    // ...but the host holds it while a flow runs.
    int pressed = 0;
    ASSERT_TRUE(shortcuts->hold_cancel_key([&] { ++pressed; }).ok());
    EXPECT_FALSE(free_for_others(XK_Escape, 0));
    EXPECT_FALSE(shortcuts->is_registered("Ctrl+Alt+T").value());
    (void)shortcuts->unregister_all();  // the pages' clean-up leaves it alone
    xdotool("key Escape");
    ASSERT_TRUE(spin_until([&] { return pressed == 1; }));
    EXPECT_TRUE(events.empty());  // no page event

    shortcuts->release_cancel_key();
    EXPECT_TRUE(free_for_others(XK_Escape, 0));
    xdotool("key Escape");
    spin_for(200ms);
    EXPECT_EQ(pressed, 1);
    shortcuts->release_cancel_key();  // not held: nothing

    // Held by another client: refused with its kind, nothing held.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_Escape), 0, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    auto held = shortcuts->hold_cancel_key([&] { ++pressed; });
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().kind, ErrorKind::in_use);
    XCloseDisplay(other);
}

TEST_F(X11ShortcutsTest, CallsFromAWorkerThreadRunOnTheMainLoop) {
    std::atomic<bool> done{false};
    Result<void> result;
    std::thread worker([&] {
        result = shortcuts->register_shortcut("Ctrl+Alt+W", listener());
        done = true;
    });
    ASSERT_TRUE(spin_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(result.ok());
    xdotool("key ctrl+alt+w");
    EXPECT_TRUE(spin_until([&] { return events.size() >= 2; }));
}

}  // namespace
}  // namespace quillbox::test
