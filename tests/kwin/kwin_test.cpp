// The Plasma backends on a real KWin (kwin_wayland --virtual) with the real
// portals, started by run.sh: a shortcut bound through the GlobalShortcuts
// portal fires on a real key press, RemoteDesktop keys edit a GTK 3 Wayland
// window, and the KWin script follows the active window.
// Needs WAYLAND_DISPLAY of that KWin, its session bus, QB_FAKE_KEY (the
// fake-input client) and QB_TEXT_WINDOW (text_window.py).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "child_process.h"
#include "main_loop.h"
#include "platform/linux/desktop_command_shortcuts.h"
#include "platform/linux/kwin/kwin_cancel_key.h"
#include "platform/linux/kwin/kwin_toplevels.h"
#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_probe.h"
#include "platform/linux/portal/portal_remote_desktop.h"
#include "shell/glib_main_thread.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;

Result<std::shared_ptr<portal::PortalBus>> connect_bus() { return portal::PortalBus::shared("com.lumotranslate.app"); }

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A GTK 3 window on KWin, active once constructed.
class Target {
public:
    Target(const std::string& app_id, const std::string& text)
        : proc_({"/usr/bin/python3", env("QB_TEXT_WINDOW"), app_id, text}, {"GDK_BACKEND=wayland"}) {
        auto ready = proc_.read_line(20s);
        EXPECT_TRUE(ready && ready->rfind("ready ", 0) == 0) << ready.value_or("(nothing)");
        if (ready && ready->rfind("ready ", 0) == 0) pid_ = std::stol(ready->substr(6));
    }
    std::string text() {
        proc_.write_line("text");
        return proc_.read_line().value_or("(no answer)");
    }
    long pid() const { return pid_; }

private:
    ChildProcess proc_;
    long pid_ = 0;
};

// Keys pressed as the user would, through KWin's fake input.
void press(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{env("QB_FAKE_KEY")};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ChildProcess client(argv);
    ASSERT_EQ(client.wait_exit(), 0);
}

TEST(KWinPortal, ProbeSeesPlasma) {
    platform::Session session = platform::Session::from_environment();
    portal::probe_desktop_bus(session);
    EXPECT_GE(session.portal_version("GlobalShortcuts"), 1u) << session.bus_note;
    EXPECT_GE(session.portal_version("RemoteDesktop"), 1u) << session.bus_note;
    EXPECT_TRUE(session.kwin_scripting);
}

// Runs with an application identifier (run.sh gives it one).
TEST(KWinPortal, ARealKeyPressFiresTheShortcut) {
    GlibMainThread main;
    portal::PortalGlobalShortcuts shortcuts(main, connect_bus);
    std::vector<std::string> heard;
    ASSERT_TRUE(shortcuts
                    .register_shortcut("Ctrl+Alt+T",
                                       [&](const std::string& text, ShortcutState state) {
                                           heard.push_back(text + " " + to_string(state));
                                       })
                    .ok());
    auto bound = shortcuts.wait_bound(30s);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    press({"+29", "+56", "+20", "-20", "-56", "-29"});  // Ctrl+Alt+T
    ASSERT_TRUE(spin_until([&] { return heard.size() >= 2; }, 10s)) << heard.size();
    EXPECT_EQ(heard, (std::vector<std::string>{"Ctrl+Alt+T Pressed", "Ctrl+Alt+T Released"}));
}

TEST(KWinPortal, RemoteDesktopKeysCopyAndPasteInAGtkWindow) {
    portal::PortalKeyInjector keys(connect_bus, nullptr);
    constexpr std::uint32_t kCtrl = 0xffe3;
    // Copy the selection, go to the end, paste it there.
    const std::vector<automation::KeyChord> copy_and_append = {{{kCtrl}, 'c'}, {{}, 0xff57}, {{kCtrl}, 'v'}};
    {
        Target target("qb-kwin-keys", "hello");
        auto sent = keys.send(copy_and_append);
        ASSERT_EQ(sent.kind, automation::StepOutcome::Kind::Ok) << sent.detail;
        std::string text;
        ASSERT_TRUE(spin_until([&] { return (text = target.text()) == "hellohello"; }, 10s)) << text;
    }
    // The user still holds Ctrl+Alt of the shortcut: the same keys still copy and paste.
    Target target("qb-kwin-held", "held");
    press({"+29", "+56"});
    auto sent = keys.send(copy_and_append);
    press({"-56", "-29"});
    ASSERT_EQ(sent.kind, automation::StepOutcome::Kind::Ok) << sent.detail;
    std::string text;
    ASSERT_TRUE(spin_until([&] { return (text = target.text()) == "heldheld"; }, 10s)) << text;
}

// Escape cancels a flow on Plasma: a KWin script takes it while the flow runs only.
TEST(KWinPortal, EscapeIsTakenOnlyWhileAFlowRuns) {
    GlibMainThread main;
    kwin::KWinCancelKey shortcuts(main, std::make_shared<DesktopCommandShortcuts>("Plasma"), connect_bus);
    Target target("qb-kwin-escape", "text");
    std::atomic_int cancels = 0;
    auto held = shortcuts.hold_cancel_key([&] { ++cancels; });
    ASSERT_TRUE(held.ok()) << held.error().message;
    press({"+1", "-1"});
    ASSERT_TRUE(spin_until([&] { return cancels.load() == 1; }, 10s)) << cancels.load();
    shortcuts.release_cancel_key();
    press({"+1", "-1"});
    spin_for(1s);
    EXPECT_EQ(cancels.load(), 1);
    // Taken again for the next flow.
    ASSERT_TRUE(shortcuts.hold_cancel_key([&] { ++cancels; }).ok());
    press({"+1", "-1"});
    EXPECT_TRUE(spin_until([&] { return cancels.load() == 2; }, 10s)) << cancels.load();
    shortcuts.release_cancel_key();
}

TEST(KWinPortal, TheScriptFollowsTheActiveWindow) {
    Target first("qb-kwin-first", "one");
    kwin::KWinToplevels toplevels(connect_bus);
    auto ready = toplevels.wait_ready(20s);
    ASSERT_TRUE(ready.ok()) << ready.error().message;
    auto front = toplevels.frontmost();
    ASSERT_EQ(front.status.kind, automation::StepOutcome::Kind::Ok) << front.status.detail;
    EXPECT_EQ(front.app.name, "qb-kwin-first");
    EXPECT_FALSE(front.app.terminal);
    EXPECT_EQ(toplevels.pid_of(front.app), first.pid());

    std::atomic_int changes = 0;
    ASSERT_TRUE(toplevels.watch([&] { ++changes; }));
    Target second("qb-kwin-second", "two");
    ASSERT_TRUE(spin_until([&] { return toplevels.frontmost().app.name == "qb-kwin-second"; }, 10s));
    EXPECT_GE(changes.load(), 1);

    auto activated = toplevels.activate(front.app, {10s, 0s});
    ASSERT_EQ(activated.kind, automation::StepOutcome::Kind::Ok) << activated.detail;
    EXPECT_EQ(toplevels.frontmost().app.name, "qb-kwin-first");
}

}  // namespace
}  // namespace quillbox::test
