// The Wayland parts on a real compositor (headless sway, see with-sway.sh)
// against native GTK 3 windows: keystrokes with the session's keymap, the
// user's held modifiers, data-control reads and writes while unfocused, the
// clipboard put back, the front window, its activation and its process.
#include <gtest/gtest.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "automation/recipe.h"
#include "platform/linux/backend_factory.h"
#include "platform/linux/session.h"
#include "platform/linux/wayland/client.h"
#include "platform/linux/wayland/data_control.h"
#include "platform/linux/wayland/foreign_toplevel.h"
#include "platform/linux/wayland/keymap.h"
#include "platform/linux/wayland/probe.h"
#include "platform/linux/wayland/sway_ipc.h"
#include "platform/linux/wayland/virtual_keyboard.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;
using automation::StepOutcome;

// A native GTK 3 window (wl_text_window.py) driven over its stdin/stdout.
class TextWindow {
public:
    TextWindow(const std::string& app_id, const std::string& text) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // The environment names the script when the tests run from a copy.
            const char* script = std::getenv("QB_WL_TEXT_WINDOW");
            ::execl("/usr/bin/python3", "python3", script ? script : QB_WL_TEXT_WINDOW, app_id.c_str(), text.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
        ready_ = line() == "ready";
    }
    ~TextWindow() {
        ask("quit", false);
        std::fclose(to_);
        std::fclose(from_);
        int status;
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    std::string ask(const std::string& command, bool answer = true) {
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        return answer ? line() : std::string();
    }
    std::string text() { return ask("text"); }
    std::string keys() { return ask("keys"); }

private:
    std::string line() {
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, from_)) return {};
        std::string s = buf;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    bool ready_ = false;
};

// Output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Waits (bounded) until `done` holds; the tests assert on the value after.
template <typename F>
bool eventually(F done, std::chrono::milliseconds bound = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Sway : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto client = wl::Client::connect({});
        ASSERT_TRUE(client.ok()) << client.error().message;
        client_ = client.value();
        auto control = wl::DataControl::create(client_);
        ASSERT_TRUE(control.ok()) << control.error().message;
        control_ = control.value();
        std::string error;
        const char* sock = std::getenv("SWAYSOCK");
        const std::string path = sock ? sock : "";
        toplevels_ = wl::ForeignToplevelSource::create(
            client_, [path](const std::string& app_id) { return wl::sway_pid_of(path, app_id); }, error);
        ASSERT_NE(toplevels_, nullptr) << error;
        keys_ = std::make_shared<wl::VirtualKeyboardInjector>(client_);
    }
    static void TearDownTestSuite() {
        keys_.reset();
        toplevels_.reset();
        control_.reset();
        client_.reset();
    }

    // Waits until the compositor says `app_id` is in front.
    bool in_front(const std::string& app_id) {
        return eventually([&] { return toplevels_->frontmost().app.name == app_id; });
    }

    static inline std::shared_ptr<wl::Client> client_;
    static inline std::shared_ptr<wl::DataControl> control_;
    static inline std::shared_ptr<wl::ForeignToplevelSource> toplevels_;
    static inline std::shared_ptr<wl::VirtualKeyboardInjector> keys_;
};

// The start-up probe sees what sway offers, and the factory picks the
// wlroots backends from it.
TEST(SwaySession, TheProbeAndTheFactoryChooseTheWlrootsBackends) {
    const platform::Session session = platform::Session::from_environment();
    EXPECT_TRUE(session.is_wayland());
    EXPECT_EQ(session.wayland_error, "");
    for (const char* global : {"wl_seat", "zwp_virtual_keyboard_manager_v1", "zwlr_data_control_manager_v1",
                               "zwlr_foreign_toplevel_manager_v1"}) {
        EXPECT_TRUE(session.offers(global)) << global;
    }
    const platform::BackendReport report = platform::choose_backends(session);
    EXPECT_EQ(report.of(platform::Role::WindowShell).backend, platform::backend::kGtkWayland);
    EXPECT_EQ(report.of(platform::Role::SyntheticKeys).backend, platform::backend::kWlrVirtualKeyboard);
    EXPECT_EQ(report.of(platform::Role::Clipboard).backend, platform::backend::kWlrDataControl);
    EXPECT_EQ(report.of(platform::Role::FrontmostApp).backend, platform::backend::kWlrForeignToplevel);
    EXPECT_NE(platform::make_automation(report), nullptr);

    // A display name that answers nothing: no globals, and why.
    const wl::Probe none = wl::probe_globals("wayland-nonexistent");
    EXPECT_FALSE(none.connected);
    EXPECT_TRUE(none.globals.empty());
    EXPECT_NE(none.error.find("wayland-nonexistent"), std::string::npos) << none.error;
}

const automation::KeyChord kCopy{{XKB_KEY_Control_L}, XKB_KEY_c};
const automation::KeyChord kPaste{{XKB_KEY_Control_L}, XKB_KEY_v};

TEST_F(Sway, CopyAndPasteWithTheSessionKeymapWhileUnfocused) {
    TextWindow w("notepad-wl", "grüne Äpfel");
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(in_front("notepad-wl"));
    const std::uint64_t before = control_->clipboard_generation();
    ASSERT_EQ(keys_->send({kCopy}).kind, StepOutcome::Kind::Ok);
    ASSERT_TRUE(control_->wait_clipboard_change(before, 2000ms));
    auto copied = control_->read_text(ClipboardSelection::clipboard, 2000ms);
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    EXPECT_EQ(copied.value(), "grüne Äpfel");
    std::string seen;
    EXPECT_TRUE(eventually([&] { return !(seen += w.keys()).empty(); }));
    EXPECT_EQ(seen, "ctrl+c");

    // Our text on the clipboard, pasted over the selection.
    ASSERT_TRUE(control_->set(ClipboardSelection::clipboard, {{"text/plain;charset=utf-8", "rote Birnen"}}, false));
    ASSERT_EQ(keys_->send({kPaste}).kind, StepOutcome::Kind::Ok);
    EXPECT_TRUE(eventually([&] { return w.text() == "rote Birnen"; })) << w.text();
}

// The user still holds Ctrl+Alt of the shortcut on their own keyboard while
// the copy is sent: the window must see Ctrl+C, not Ctrl+Alt+C.
TEST_F(Sway, ModifiersHeldOnTheUsersKeyboardDoNotReachTheChord) {
    TextWindow w("notepad-held", "held modifiers");
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(in_front("notepad-held"));

    // The user's keyboard: a second virtual keyboard of its own.
    auto keymap = wl::Keymap::from_names("us");
    ASSERT_NE(keymap, nullptr);
    zwp_virtual_keyboard_v1* user = nullptr;
    {
        std::unique_lock held(client_->lock);
        auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            client_->bind("zwp_virtual_keyboard_manager_v1", &zwp_virtual_keyboard_manager_v1_interface, 1));
        ASSERT_NE(manager, nullptr);
        user = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, client_->seat());
        const int fd = ::memfd_create("user-keymap", MFD_CLOEXEC);
        const std::string& text = keymap->text();
        ASSERT_EQ(::write(fd, text.c_str(), text.size() + 1), static_cast<ssize_t>(text.size() + 1));
        zwp_virtual_keyboard_v1_keymap(user, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, text.size() + 1);
        ::close(fd);
        for (std::uint32_t code : {KEY_LEFTCTRL, KEY_LEFTALT}) {
            zwp_virtual_keyboard_v1_key(user, 1, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            const auto m = keymap->press(code, true);
            zwp_virtual_keyboard_v1_modifiers(user, m.depressed, m.latched, m.locked, m.group);
        }
        ASSERT_TRUE(client_->roundtrip(held, 2000ms));
        zwp_virtual_keyboard_manager_v1_destroy(manager);
    }
    // The user's keyboard has Ctrl+Alt down: a key of its own shows it.
    {
        std::unique_lock held(client_->lock);
        zwp_virtual_keyboard_v1_key(user, 2, KEY_X, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(user, 3, KEY_X, WL_KEYBOARD_KEY_STATE_RELEASED);
        ASSERT_TRUE(client_->roundtrip(held, 2000ms));
    }
    std::string seen;
    EXPECT_TRUE(eventually([&] { return (seen += w.keys()) == "ctrl+alt+x"; })) << seen;

    const std::uint64_t before = control_->clipboard_generation();
    ASSERT_EQ(keys_->send({kCopy}).kind, StepOutcome::Kind::Ok);
    EXPECT_TRUE(control_->wait_clipboard_change(before, 2000ms));
    seen.clear();
    EXPECT_TRUE(eventually([&] { return !(seen += w.keys()).empty(); }));
    EXPECT_EQ(seen, "ctrl+c");

    std::unique_lock held(client_->lock);
    for (std::uint32_t code : {KEY_LEFTALT, KEY_LEFTCTRL}) {
        zwp_virtual_keyboard_v1_key(user, 4, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        const auto m = keymap->press(code, false);
        zwp_virtual_keyboard_v1_modifiers(user, m.depressed, m.latched, m.locked, m.group);
    }
    zwp_virtual_keyboard_v1_destroy(user);
    client_->roundtrip(held, 2000ms);
}

TEST_F(Sway, TheFrontWindowItsActivationAndItsProcess) {
    TextWindow first("notepad-first", "one");
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(in_front("notepad-first"));
    const automation::AppRef first_ref = toplevels_->frontmost().app;
    EXPECT_FALSE(first_ref.terminal);
    EXPECT_NE(first_ref.window, 0u);

    std::atomic<int> changes{0};
    ASSERT_TRUE(toplevels_->watch([&] { ++changes; }));
    TextWindow second("notepad-second", "two");
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(in_front("notepad-second"));
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; }));

    const int seen = changes.load();
    EXPECT_EQ(toplevels_->activate(first_ref, {500ms, automation::kBusyWindowManagerGrace}).kind, StepOutcome::Kind::Ok);
    EXPECT_EQ(toplevels_->frontmost().app.name, "notepad-first");
    EXPECT_TRUE(eventually([&] { return changes.load() > seen; }));
    EXPECT_EQ(toplevels_->pid_of(first_ref), first.pid());
    EXPECT_EQ(toplevels_->pid_of(toplevels_->frontmost().app), first.pid());

    const auto gone = toplevels_->activate(automation::AppRef{"no-such-app", 0, false}, {200ms, automation::kBusyWindowManagerGrace});
    EXPECT_EQ(gone.kind, StepOutcome::Kind::Failed);
    EXPECT_EQ(gone.detail, "no open window of no-such-app");
    toplevels_->watch(nullptr);
}

// The service's calls, answered on a thread of their own.
template <typename T>
T wait_for(std::function<void(std::function<void(T)>)> call) {
    std::promise<T> p;
    auto f = p.get_future();
    call([&p](T r) { p.set_value(std::move(r)); });
    if (f.wait_for(10s) != std::future_status::ready) std::abort();
    return f.get();
}

TEST_F(Sway, ClipboardServiceReadsWritesAndPutsBack) {
    wl::DataControlClipboard service(control_);
    auto write = [&](const std::string& text, ClipboardSelection which) {
        return wait_for<Result<void>>([&](auto done) { service.write_text(text, which, done); });
    };
    auto read = [&](ClipboardSelection which) {
        return wait_for<Result<std::string>>([&](auto done) { service.read_text(which, done); });
    };

    // Ours, read by another client; theirs, read by us; each selection apart.
    ASSERT_TRUE(write("ours ✓", ClipboardSelection::clipboard).ok());
    ASSERT_TRUE(write("primary text", ClipboardSelection::primary).ok());
    EXPECT_EQ(run("wl-paste -n"), "ours ✓");
    EXPECT_EQ(run("wl-paste -n -p"), "primary text");
    run("printf 'theirs' | wl-copy");
    EXPECT_TRUE(eventually([&] { return read(ClipboardSelection::clipboard).value() == "theirs"; }));
    EXPECT_EQ(read(ClipboardSelection::primary).value(), "primary text");
    run("wl-copy --clear");
    EXPECT_TRUE(eventually([&] { return read(ClipboardSelection::clipboard).value().empty(); }));

    // save, write, a fetch, restore: the old contents (with every format) are back.
    run("printf '<b>old</b>' | wl-copy --type text/html");
    ASSERT_TRUE(eventually([&] { return !control_->formats(ClipboardSelection::clipboard).empty(); }));
    ASSERT_TRUE(wait_for<Result<ClipboardSaveReport>>([&](auto done) { service.save(done); }).ok());
    ASSERT_TRUE(write("translated", ClipboardSelection::clipboard).ok());
    EXPECT_EQ(run("wl-paste -n"), "translated");
    auto restored = wait_for<Result<bool>>([&](auto done) { service.restore(done); });
    ASSERT_TRUE(restored.ok());
    EXPECT_TRUE(restored.value());
    EXPECT_EQ(run("wl-paste -n --type text/html"), "<b>old</b>");

    // Never fetched: the text stays and nothing old comes back late.
    ASSERT_TRUE(wait_for<Result<ClipboardSaveReport>>([&](auto done) { service.save(done); }).ok());
    ASSERT_TRUE(write("not fetched", ClipboardSelection::clipboard).ok());
    auto kept = wait_for<Result<bool>>([&](auto done) { service.restore(done); });
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(kept.value());
    EXPECT_EQ(run("wl-paste -n"), "not fetched");
    // Nothing saved: false.
    wl::DataControlClipboard fresh(control_);
    EXPECT_FALSE(wait_for<Result<bool>>([&](auto done) { fresh.restore(done); }).value());
}

TEST_F(Sway, BackendCopiesOnlyWhatIsSelected) {
    auto watch = std::make_shared<wl::DataControlSelectionWatch>(control_);
    automation::Recipe backend(keys_, toplevels_, watch);
    TextWindow w("notepad-backend", "selected words");
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(in_front("notepad-backend"));
    const auto front = backend.frontmost_app();
    ASSERT_EQ(front.status.kind, StepOutcome::Kind::Ok);
    auto copied = backend.copy(front.app);
    EXPECT_EQ(copied.captured, automation::CopyOutcome::Captured::clipboard);
    EXPECT_EQ(control_->read_text(ClipboardSelection::clipboard, 2000ms).value(), "selected words");

    // Nothing selected: GTK ignores Ctrl+C, the clipboard keeps its owner.
    w.ask("set ");
    copied = backend.copy(front.app);
    EXPECT_EQ(copied.status.kind, StepOutcome::Kind::Ok);
    EXPECT_EQ(copied.captured, automation::CopyOutcome::Captured::nothing);

    // A terminal that is not at a prompt (no shell child): left alone.
    auto replaced = backend.terminal_replace(front.app);
    EXPECT_EQ(replaced.status.kind, StepOutcome::Kind::Ok);
    EXPECT_FALSE(replaced.pasted);
}

}  // namespace
}  // namespace quillbox::test
