// The GNOME backends on a real headless GNOME Shell 43 with the app's
// extension (started by with-gnome.sh as an unprivileged user): keys,
// selections and the window in front for a GTK 3 and a GTK 4 Wayland window
// and an Xwayland window; the user still holding Ctrl+Alt; a Russian layout;
// shortcuts fired by real key presses, one taken by another program, Escape;
// the clipboard put back; a screen area dragged over and read; only the app
// may call.
// The test user's extension (user-extension/) stands in for the keyboard.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "main_loop.h"
#include "platform/linux/gnome/gnome_area.h"
#include "platform/linux/gnome/gnome_parts.h"
#include "platform/linux/gnome/gnome_services.h"
#include "platform/linux/gnome/shell_helper.h"
#include "platform/linux/portal/portal_bus.h"
#include "services/ocr_tesseract.h"
#include "shell/glib_main_thread.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;
using automation::KeyChord;
using automation::StepOutcome;

constexpr std::uint32_t kCtrl = 0xffe3;
const KeyChord kCopy{{kCtrl}, 'c'};
const KeyChord kPaste{{kCtrl}, 'v'};
// evdev codes of the user's keys.
constexpr std::uint32_t kKeyCtrl = 29, kKeyAlt = 56, kKeyT = 20, kKeyEsc = 1;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

Result<std::shared_ptr<portal::PortalBus>> connect_bus() { return portal::PortalBus::shared("com.lumotranslate.app"); }

std::shared_ptr<gnome::ShellHelper> helper();

// The clipboard's text as the shell has it; "?" when it does not answer.
std::string clipboard_text() {
    auto text = helper()->selection_text("clipboard");
    return text ? text.value() : "? " + text.error().message;
}

std::shared_ptr<gnome::ShellHelper> helper() {
    static auto h = std::make_shared<gnome::ShellHelper>(connect_bus);
    return h;
}

// The person at the keyboard, through the test user's extension.
GVariantHolder user(const char* method, GVariant* params) {
    auto bus = connect_bus();
    EXPECT_TRUE(bus.ok());
    auto answer = bus.value()->call("org.gnome.Shell", "/com/lumotranslate/test/User", "com.lumotranslate.test.User",
                                    method, params, nullptr, 5s);
    EXPECT_TRUE(answer.ok()) << method << ": " << (answer ? "" : answer.error().message);
    return answer ? std::move(answer).value() : GVariantHolder();
}
void key(std::uint32_t code, bool down) { user("Key", g_variant_new("(ub)", code, down)); }
void press(std::initializer_list<std::uint32_t> codes) {
    for (auto c : codes) key(c, true);
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) key(*it, false);
}

struct Kind {
    const char* name;
    const char* gtk;
    const char* backend;
};
const Kind kKinds[] = {{"gtk3-wayland", "3", "wayland"}, {"gtk4-wayland", "4", "wayland"}, {"gtk3-xwayland", "3", "x11"}};

// A text window that has the focus once constructed.
class Target {
public:
    Target(const Kind& kind, const std::string& app_id, const std::string& text)
        // GTK 4 draws with cairo: GL on a software rasteriser takes seconds to start.
        : proc_({"/usr/bin/python3", env("QB_GNOME_TEXT_WINDOW"), kind.gtk, app_id, text},
                {std::string("GDK_BACKEND=") + kind.backend, "GSK_RENDERER=cairo"}) {
        auto ready = proc_.read_line(60s);
        EXPECT_TRUE(ready && ready->rfind("ready ", 0) == 0) << ready.value_or("(nothing)");
        if (ready && ready->rfind("ready ", 0) == 0) pid_ = std::stol(ready->substr(6));
    }
    std::string ask(const std::string& command) {
        proc_.write_line(command);
        return proc_.read_line().value_or("(no answer)");
    }
    std::string text() { return ask("text"); }
    long pid() const { return pid_; }

private:
    ChildProcess proc_;
    long pid_ = 0;
};

bool sent(const StepOutcome& o) { return o.kind == StepOutcome::Kind::Ok; }

TEST(GnomeHelper, AnswersTheAppAndNobodyElse) {
    auto version = helper()->version();
    ASSERT_TRUE(version.ok()) << version.error().message;
    EXPECT_EQ(version.value(), gnome::kHelperVersion);
    // gdbus is not one of the app's executables: refused.
    ChildProcess gdbus({"/usr/bin/gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", gnome::kHelperPath, "-m",
                        std::string(gnome::kHelperInterface) + ".GetSelection", "clipboard"});
    std::string out;
    while (auto line = gdbus.read_line(10s)) out += *line;
    EXPECT_NE(gdbus.wait_exit(), 0);
    auto text = helper()->selection_text("clipboard");
    EXPECT_TRUE(text.ok());
}

TEST(GnomeParts, CopyPasteAndNothingSelectedInEachKindOfWindow) {
    gnome::GnomeKeys keys(helper());
    gnome::GnomeSelections selections(helper());
    gnome::GnomeWindows windows(helper());
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string app_id = std::string("qb-") + kind.name;
        Target target(kind, app_id, "hello");
        auto front = windows.frontmost();
        ASSERT_TRUE(sent(front.status)) << front.status.detail;
        // X11's WM_CLASS class is the program name capitalised.
        GCharsHolder lower(g_ascii_strdown(front.app.name.c_str(), -1));
        EXPECT_EQ(std::string(lower.get()), app_id);
        EXPECT_FALSE(front.app.terminal);
        EXPECT_EQ(windows.pid_of(front.app), target.pid());

        // Copy: the clipboard gets a new owner with the selected text.
        const auto before = selections.clipboard_generation();
        ASSERT_TRUE(sent(keys.send({kCopy})));
        ASSERT_TRUE(selections.wait_clipboard_change(before, 3s))
            << "focused: " << target.ask("focused") << ", keys: " << target.ask("keys") << ", clipboard: " << clipboard_text();
        EXPECT_EQ(clipboard_text(), "hello");

        // Paste over the selection.
        ASSERT_TRUE(helper()->set_selection_text("clipboard", "bonjour").ok());
        ASSERT_TRUE(sent(keys.send({kPaste})));
        std::string text;
        EXPECT_TRUE(spin_until([&] { return (text = target.text()) == "bonjour"; }, 5s)) << text;

        // Nothing selected: Ctrl+C leaves the clipboard alone.
        ASSERT_EQ(target.ask("unselect"), "ok");
        const auto idle = selections.clipboard_generation();
        ASSERT_TRUE(sent(keys.send({kCopy})));
        EXPECT_FALSE(selections.wait_clipboard_change(idle, 500ms));
    }
}

TEST(GnomeParts, CtrlAltStillHeldThroughTheCopy) {
    gnome::GnomeKeys keys(helper());
    gnome::GnomeSelections selections(helper());
    Target target(kKinds[0], "qb-held", "held");
    key(kKeyCtrl, true);
    key(kKeyAlt, true);
    const auto before = selections.clipboard_generation();
    auto copy = std::async(std::launch::async, [&] { return keys.send({kCopy}); });
    // The keys wait for the user to let go.
    EXPECT_EQ(copy.wait_for(300ms), std::future_status::timeout);
    key(kKeyAlt, false);
    key(kKeyCtrl, false);
    ASSERT_TRUE(sent(copy.get()));
    ASSERT_TRUE(selections.wait_clipboard_change(before, 2s));
    EXPECT_EQ(clipboard_text(), "held");
    EXPECT_EQ(target.text(), "held");
}

TEST(GnomeParts, KeysUnderARussianLayout) {
    gnome::GnomeKeys keys(helper());
    gnome::GnomeSelections selections(helper());
    user("SetLayout", g_variant_new("(u)", 1u));
    Target target(kKinds[1], "qb-layout", "privet");
    const auto before = selections.clipboard_generation();
    ASSERT_TRUE(sent(keys.send({kCopy})));
    EXPECT_TRUE(selections.wait_clipboard_change(before, 2s));
    EXPECT_EQ(clipboard_text(), "privet");
    ASSERT_TRUE(helper()->set_selection_text("clipboard", "привет").ok());
    ASSERT_TRUE(sent(keys.send({kPaste})));
    std::string text;
    EXPECT_TRUE(spin_until([&] { return (text = target.text()) == "привет"; }, 5s)) << text;
    user("SetLayout", g_variant_new("(u)", 0u));
}

TEST(GnomeShortcutsTest, ARealKeyPressFiresAndNeverReachesTheWindow) {
    GlibMainThread main;
    gnome::GnomeShortcuts shortcuts(main, helper());
    std::vector<std::string> heard;
    ASSERT_TRUE(shortcuts
                    .register_shortcut("Ctrl+Alt+T",
                                       [&](const std::string& text, ShortcutState state) {
                                           heard.push_back(text + " " + to_string(state));
                                       })
                    .ok());
    Target target(kKinds[0], "qb-shortcut", "text");
    (void)target.ask("keys");
    press({kKeyCtrl, kKeyAlt, kKeyT});
    ASSERT_TRUE(spin_until([&] { return heard.size() >= 2; }, 5s)) << heard.size();
    EXPECT_EQ(heard, (std::vector<std::string>{"Ctrl+Alt+T Pressed", "Ctrl+Alt+T Released"}));
    EXPECT_EQ(target.ask("keys"), "-");

    // Given back: the key reaches the window again.
    ASSERT_TRUE(shortcuts.unregister("Ctrl+Alt+T").ok());
    press({kKeyCtrl, kKeyAlt, kKeyT});
    std::string keys;
    EXPECT_TRUE(spin_until([&] { return (keys = target.ask("keys")) == "t"; }, 5s)) << keys;
}

TEST(GnomeShortcutsTest, ACombinationAnotherProgramHoldsIsInUse) {
    GlibMainThread main;
    gnome::GnomeShortcuts shortcuts(main, helper());
    GVariantHolder taken = user("TakeAccelerator", g_variant_new("(s)", "<Control><Alt>y"));
    ASSERT_TRUE(taken);
    auto r = shortcuts.register_shortcut("Ctrl+Alt+Y", nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::in_use);
    EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+Y").value());
}

TEST(GnomeShortcutsTest, EscapeCancelsOnlyWhileHeld) {
    GlibMainThread main;
    gnome::GnomeShortcuts shortcuts(main, helper());
    Target target(kKinds[0], "qb-escape", "text");
    (void)target.ask("keys");
    std::atomic_int cancels = 0;
    ASSERT_TRUE(shortcuts.hold_cancel_key([&] { ++cancels; }).ok());
    press({kKeyEsc});
    ASSERT_TRUE(spin_until([&] { return cancels.load() == 1; }, 5s));
    EXPECT_EQ(target.ask("keys"), "-");
    shortcuts.release_cancel_key();
    press({kKeyEsc});
    std::string keys;
    EXPECT_TRUE(spin_until([&] { return (keys = target.ask("keys")) == "Escape"; }, 5s)) << keys;
    EXPECT_EQ(cancels.load(), 1);
}

// Any client on the session bus can send a signal with the extension's path
// and interface, to everyone or to the app's connection: only the one that
// owns org.gnome.Shell may fire a shortcut.
TEST(GnomeShortcutsTest, OnlyTheShellsSignalFiresAShortcut) {
    std::mutex mutex;
    std::vector<std::uint32_t> fired;
    helper()->on_activated([&](std::uint32_t action) {
        std::lock_guard lock(mutex);
        fired.push_back(action);
    });
    auto heard = [&] {
        std::lock_guard lock(mutex);
        return fired;
    };
    auto action = helper()->grab("<Control><Alt>t");
    ASSERT_TRUE(action.ok() && action.value() != 0);
    auto app_bus = connect_bus();
    ASSERT_TRUE(app_bus.ok());

    GErrorHolder err;
    GCharsHolder address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    ASSERT_TRUE(address);
    GObjectHolder<GDBusConnection> other(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err.out()));
    ASSERT_TRUE(other) << err->message;
    const std::string app_name = app_bus.value()->unique_name();
    for (const char* destination : {static_cast<const char*>(nullptr), app_name.c_str()}) {
        ASSERT_TRUE(g_dbus_connection_emit_signal(other.get(), destination, gnome::kHelperPath,
                                                  gnome::kHelperInterface, "Activated",
                                                  g_variant_new("(u)", action.value()), err.out()));
    }
    ASSERT_TRUE(g_dbus_connection_flush_sync(other.get(), nullptr, err.out()));
    // The forged signals reach the app's connection before the answer of a
    // call it makes afterwards; the handlers run on its thread a moment later.
    ASSERT_TRUE(helper()->version().ok());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(heard(), std::vector<std::uint32_t>{});

    // The shell's own signal still does.
    press({kKeyCtrl, kKeyAlt, kKeyT});
    EXPECT_TRUE(spin_until([&] { return !heard().empty(); }, 5s));
    EXPECT_EQ(heard(), std::vector<std::uint32_t>{action.value()});
    helper()->on_activated(nullptr);
    EXPECT_TRUE(helper()->ungrab(action.value()).ok());
}

TEST(GnomeClipboardTest, TheUsersTextComesBackAfterThePaste) {
    gnome::GnomeClipboard clipboard(helper());
    gnome::GnomeKeys keys(helper());
    ASSERT_TRUE(helper()->set_selection_text("clipboard", "the user's").ok());
    Target target(kKinds[0], "qb-restore", "original");
    std::promise<Result<ClipboardSaveReport>> saved;
    clipboard.save([&](Result<ClipboardSaveReport> r) { saved.set_value(r); });
    ASSERT_TRUE(saved.get_future().get().ok());
    std::promise<Result<void>> written;
    clipboard.write_text("translation", ClipboardSelection::clipboard, [&](Result<void> r) { written.set_value(r); });
    ASSERT_TRUE(written.get_future().get().ok());
    ASSERT_TRUE(sent(keys.send({kPaste})));
    std::promise<Result<bool>> restored;
    clipboard.restore([&](Result<bool> r) { restored.set_value(r); });
    auto back = restored.get_future().get();
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back.value());
    std::string text;
    EXPECT_TRUE(spin_until([&] { return (text = target.text()) == "translation"; }, 5s)) << text;
    EXPECT_EQ(clipboard_text(), "the user's");
}

TEST(GnomeParts, PrimaryCountsForTheWindowItWasSelectedIn) {
    gnome::GnomeSelections selections(helper());
    gnome::GnomeWindows windows(helper());
    Target first(kKinds[0], "qb-first", "one");
    const auto first_app = windows.frontmost().app;
    Target second(kKinds[0], "qb-second", "two");
    const auto second_app = windows.frontmost().app;
    ASSERT_EQ(second_app.name, "qb-second");
    // The user selects in the first window again.
    user("Activate", g_variant_new("(s)", "qb-first"));
    ASSERT_TRUE(spin_until([&] { return windows.frontmost().app.name == "qb-first"; }, 5s));
    std::this_thread::sleep_for(300ms);  // a focused entry may take PRIMARY again
    user("SetPrimary", g_variant_new("(s)", "selected in the first"));
    EXPECT_EQ(selections.primary_owned_by(first_app, automation::PrimaryOwner::client), std::optional<bool>(true));
    // PRIMARY left by another window is not this one's.
    EXPECT_EQ(selections.primary_owned_by(second_app, automation::PrimaryOwner::client), std::optional<bool>(false));
    // Nor is text the app put there itself.
    ASSERT_TRUE(helper()->set_selection_text("primary", "ours").ok());
    EXPECT_EQ(selections.primary_owned_by(first_app, automation::PrimaryOwner::client), std::optional<bool>(false));
}

}  // namespace
}  // namespace quillbox::test

namespace quillbox::test {
namespace {

// Run by GrabsEndWithTheirCaller in a process of its own, which then ends.
TEST(GnomeGrabChild, DISABLED_GrabAndLeave) {
    GlibMainThread main;
    auto shortcuts = new gnome::GnomeShortcuts(main, helper());
    ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+G", nullptr).ok());
    // Never unregistered: the process ends holding it.
    std::_Exit(0);
}

TEST(GnomeShortcutsTest, GrabsEndWithTheirCaller) {
    GCharsHolder self(g_file_read_link("/proc/self/exe", nullptr));
    ChildProcess child({self.get(), "--gtest_filter=GnomeGrabChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_EQ(child.wait_exit(20s), 0);
    GlibMainThread main;
    gnome::GnomeShortcuts shortcuts(main, helper());
    // The shell may hear of the name going a moment later.
    bool free = false;
    for (int i = 0; i < 50 && !free; ++i) {
        free = shortcuts.register_shortcut("Ctrl+Alt+G", nullptr).ok();
        if (!free) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(free);
}

// The user's drag over the shell's layer, once it holds the input; the text window's frame.
bool wait_for_the_layer() {
    for (int i = 0; i < 100; ++i) {
        GVariantHolder count = user("ModalCount", nullptr);
        gint32 n = 0;
        if (count) g_variant_get(count.get(), "(i)", &n);
        if (n > 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}
void drag(double x0, double y0, double x1, double y1) {
    user("Pointer", g_variant_new("(dd)", x0, y0));
    user("Button", g_variant_new("(b)", TRUE));
    for (int i = 1; i <= 4; ++i) {
        user("Pointer", g_variant_new("(dd)", x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4));
        std::this_thread::sleep_for(20ms);
    }
    user("Button", g_variant_new("(b)", FALSE));
}

TEST(GnomeScreenArea, TheDraggedWindowIsReadWordForWordAndEscapeCancels) {
    const std::string text = "Reading the screen works";
    Target window(kKinds[0], "qb.area", text);
    EXPECT_EQ(window.ask("unselect"), "ok");
    std::this_thread::sleep_for(300ms);  // drawn without the selection
    GVariantHolder rect = user("WindowRect", g_variant_new("(s)", "qb.area"));
    ASSERT_TRUE(rect);
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(rect.get(), "((iiii))", &x, &y, &w, &h);
    ASSERT_GT(w, 100) << "the window's frame";

    gnome::GnomeAreaPicker picker(helper());
    auto picking = std::async(std::launch::async, [&] { return picker.pick(); });
    ASSERT_TRUE(wait_for_the_layer());
    drag(x + w - 2, y + h - 2, x + 2, y + 2);  // upwards to the left: the same area
    auto picked = picking.get();
    ASSERT_TRUE(picked.ok()) << picked.error().message;
    ASSERT_TRUE(picked.value().has_value());
    const GrayImage& area = *picked.value();
    EXPECT_NEAR(area.width, w - 4, 2);
    EXPECT_NEAR(area.height, h - 4, 2);
    TesseractRecognizer reader;
    auto read = reader.recognize(area, "en");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_NE(read.value().text.find(text), std::string::npos) << read.value().text;

    // Escape, and a click without a drag: nothing picked, the layer gone.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a click");
        auto cancelled = std::async(std::launch::async, [&] { return picker.pick(); });
        ASSERT_TRUE(wait_for_the_layer());
        if (escape) {
            press({kKeyEsc});
        } else {
            user("Pointer", g_variant_new("(dd)", x + 10.0, y + 10.0));
            user("Button", g_variant_new("(b)", TRUE));
            user("Button", g_variant_new("(b)", FALSE));
        }
        auto nothing = cancelled.get();
        ASSERT_TRUE(nothing.ok()) << nothing.error().message;
        EXPECT_FALSE(nothing.value().has_value());
        GVariantHolder count = user("ModalCount", nullptr);
        gint32 n = -1;
        if (count) g_variant_get(count.get(), "(i)", &n);
        EXPECT_EQ(n, 0);
    }
}

// A scaled monitor: the shell's picture has more pixels than the stage has points.
TEST(GnomeScreenArea, TheAreaIsCutFromThePictureInItsOwnPixels) {
    GrayImage screen;
    screen.width = 200;
    screen.height = 100;
    screen.pixels.resize(200 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) screen.pixels[y * 200 + x] = static_cast<std::uint8_t>(x);
    const struct {
        gnome::PickedArea area;
        int width, height, first;  // first: the value (its column) of the area's first pixel
    } cases[] = {
        {{10, 10, 20, 10, 200, 100}, 20, 10, 10},  // one picture pixel per point
        {{10, 10, 20, 10, 100, 50}, 40, 20, 20},   // two per point
        {{90, 40, 50, 50, 100, 50}, 20, 20, 180},  // cut at the picture's edge
        {{150, 10, 20, 10, 100, 50}, 0, 0, 0},     // outside
    };
    for (const auto& c : cases) {
        const GrayImage cut = gnome::cut_area(screen, c.area);
        EXPECT_EQ(cut.width, c.width);
        EXPECT_EQ(cut.height, c.height);
        if (!cut.empty()) EXPECT_EQ(cut.pixels[0], c.first);
    }
}

}  // namespace
}  // namespace quillbox::test
