// The X11 backend on a real (virtual) X server with a window manager: a small
// GTK window of our own is the target application.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "automation/automation_core.h"
#include "automation/child_process.h"
#include "automation/terminals.h"
#include "x11_recipe.h"

namespace quillbox::test {
namespace {

using namespace quillbox::x11;

using automation::AutomationCore;
using namespace std::chrono_literals;

// In a forked child: runs argv, or ends the child with 127.
[[noreturn]] void exec_or_exit(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// A child process with its stdin and stdout connected to us.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            exec_or_exit(std::move(argv));
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Child() {
        ::close(to_);  // end of input also ends the text window
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(from_);
    }
    pid_t pid() const { return pid_; }

    // One line of output, or "" after the time limit.
    std::string read_line(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return {};
            buffered_.append(buf, static_cast<size_t>(n));
        }
    }
    std::string command(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return {};
        return read_line();
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffered_;
};

unsigned long active_window() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 0;
    Atom type;
    int format;
    unsigned long count = 0, after, active = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (count == 1) active = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    XCloseDisplay(dpy);
    return active;
}

// One of our test windows, active (also for the window manager) once constructed.
// Its TEXT starts all selected unless it is `plain`.
class TextWindow : public Child {
public:
    TextWindow(const std::string& prgname, const std::string& text, bool plain = false)
        : Child(plain ? std::vector<std::string>{QB_TEXT_WINDOW, prgname, text, "plain"}
                      : std::vector<std::string>{QB_TEXT_WINDOW, prgname, text}) {
        const std::string ready = read_line();
        if (ready.rfind("ready 0x", 0) != 0) throw std::runtime_error("text window did not come up: " + ready);
        xid = std::stoul(ready.substr(6), nullptr, 16);
        for (int i = 0; i < 250 && active_window() != xid; ++i) std::this_thread::sleep_for(20ms);
    }
    unsigned long xid = 0;
};

std::string clipboard() {
    const auto run = automation::run_process({"xclip", "-o", "-selection", "clipboard"});
    return run.succeeded() ? run.out : "<xclip failed: " + run.err + ">";
}

bool window_manager_running() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False),
                                          0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                          &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    XCloseDisplay(dpy);
    return found;
}

// Chords the window receives within a short while; a paste answers as soon as
// the keys are sent, before the window has read them.
std::string chords_received(Child& window, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 100 && got != expected; ++i) {
        const std::string more = window.command("keys");
        if (!more.empty()) got += (got.empty() ? "" : " ") + more;
        if (got != expected) std::this_thread::sleep_for(20ms);
    }
    return got;
}

// Asks the window manager to activate `xid`, as a pager would.
void activate(unsigned long xid) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XCloseDisplay(dpy);
}

// "Name 0xXID", or "failed: why".
std::string describe(const automation::FrontmostOutcome& o) {
    if (o.status.kind != automation::StepOutcome::Kind::Ok) return "failed: " + o.status.detail;
    char id[32];
    std::snprintf(id, sizeof id, " 0x%llx", static_cast<unsigned long long>(o.app.window));
    return o.app.name + id;
}

std::string front(x11::X11Desktop& desktop) { return describe(desktop.frontmost()); }

std::string front_of(const std::string& name, unsigned long xid) {
    char id[32];
    std::snprintf(id, sizeof id, " 0x%lx", xid);
    return name + id;
}

// The answer once it is `expected`, or the last one after a while: the
// events that tell the backend about a change arrive asynchronously.
std::string settles_on(x11::X11Desktop& backend, const std::string& expected) {
    std::string got;
    for (int i = 0; i < 250 && (got = front(backend)) != expected; ++i) std::this_thread::sleep_for(20ms);
    return got;
}

// The X11 automation as the core's monitor uses it, with every frontmost answer
// it gave recorded.
class RecordingBackend : public automation::AutomationBackend {
public:
    automation::FrontmostOutcome frontmost_app() override {
        auto o = x11_->frontmost_app();
        std::lock_guard l(lock_);
        answers_.push_back(describe(o));
        return o;
    }
    bool watch_frontmost(std::function<void()> changed) override {
        const bool pushed = x11_->watch_frontmost(std::move(changed));
        std::lock_guard l(lock_);
        pushed_ = pushed;
        return pushed;
    }
    automation::CopyOutcome copy(const std::optional<automation::AppRef>& t) override { return x11_->copy(t); }
    automation::StepOutcome paste(const std::optional<automation::AppRef>& t) override { return x11_->paste(t); }
    automation::TerminalOutcome terminal_replace(const std::optional<automation::AppRef>& t) override {
        return x11_->terminal_replace(t);
    }

    std::vector<std::string> answers() const {
        std::lock_guard l(lock_);
        return answers_;
    }
    bool pushed() const {
        std::lock_guard l(lock_);
        return pushed_;
    }

private:
    std::shared_ptr<automation::AutomationBackend> x11_ = x11_recipe();
    mutable std::mutex lock_;
    std::vector<std::string> answers_;
    bool pushed_ = false;
};

// Waits (up to 5 s) until `ok` holds.
bool eventually(const std::function<bool()>& ok) {
    for (int i = 0; i < 250; ++i) {
        if (ok()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ok();
}

// An X server of our own, without a window manager; DISPLAY points at it while
// this lives.
class PrivateXServer {
public:
    explicit PrivateXServer(std::vector<std::string> extra_args = {}) {
        if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
            argv.insert(argv.end(), extra_args.begin(), extra_args.end());
            exec_or_exit(std::move(argv));
        }
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (old_display_) ::setenv("DISPLAY", old_display_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    std::string number;  // empty if it did not start

private:
    pid_t pid_ = -1;
    std::optional<std::string> old_display_;
};

class X11Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tests/support/with-desktop.sh)";
        // The window manager may still be starting on a busy machine.
        for (int i = 0; i < 500 && !window_manager_running(); ++i) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(window_manager_running()) << "no window manager on this display";
    }
    AutomationCore core{x11_recipe()};
};

TEST(X11Unavailable, DisplayWithoutXtestGivesAClearError) {
    // A server of our own without the extension, as under Wayland-only setups.
    PrivateXServer server({"-extension", "XTEST"});
    ASSERT_FALSE(server.number.empty()) << "Xvfb did not start";
    const std::string& number = server.number;

    AutomationCore core(x11_recipe());
    auto paste = core.simulate_paste();
    ASSERT_FALSE(paste.ok());
    EXPECT_EQ(paste.error().message, "Keyboard automation needs an X11 session with the XTEST extension: "
                                     "the X display :" + number + " has no XTEST extension");
    // Reading the active window needs no XTEST.
    auto front = core.get_target_app();
    ASSERT_FALSE(front.ok());
    EXPECT_EQ(front.error().message, "Failed to get frontmost app");  // no window manager, no active window
}

TEST_F(X11Desktop, CopyPutsTheTargetsSelectionOnTheClipboard) {
    TextWindow target("kbtarget", "hello from the target");
    auto name = core.get_target_app();
    ASSERT_TRUE(name.ok()) << name.error().message;
    EXPECT_EQ(name.value().name, "Kbtarget");
    EXPECT_FALSE(name.value().terminal);

    // One of our own windows comes to the front; the target stays remembered.
    TextWindow ours("quillbox-kbtest", "ours", true);
    name = core.get_target_app();
    ASSERT_TRUE(name.ok()) << name.error().message;
    EXPECT_EQ(name.value().name, "Kbtarget");

    auto copy = core.simulate_copy();
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(copy.value(), Selection::clipboard);
    EXPECT_EQ(clipboard(), "hello from the target");
    EXPECT_EQ(target.command("text"), "hello from the target");
}

TEST_F(X11Desktop, PasteReplacesTheTargetsSelection) {
    TextWindow target("kbtarget", "replace me");
    ASSERT_TRUE(core.get_target_app().ok());
    TextWindow ours("quillbox-kbtest", "ours", true);
    ASSERT_EQ(ours.command("clip bonjour tout le monde"), "ok");
    ASSERT_EQ(clipboard(), "bonjour tout le monde");

    auto paste = core.simulate_paste();
    ASSERT_TRUE(paste.ok()) << paste.error().message;
    // The target fetches the text from the owner asynchronously.
    std::string text;
    for (int i = 0; i < 100 && (text = target.command("text")) != "bonjour tout le monde"; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(text, "bonjour tout le monde");
}

TEST_F(X11Desktop, ShortcutKeysStillHeldDoNotLeakIntoTheCopy) {
    TextWindow target("kbtarget", "copied while held");
    ASSERT_TRUE(core.get_target_app().ok());
    TextWindow ours("quillbox-kbtest", "ours", true);

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
    const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L);
    const KeyCode t = XKeysymToKeycode(dpy, XK_t);
    // A held letter would auto-repeat into whatever has focus.
    XKeyboardControl no_repeat{};
    no_repeat.key = t;
    no_repeat.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(dpy, KBKey | KBAutoRepeatMode, &no_repeat);
    for (KeyCode k : {ctrl, alt, t}) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    XSync(dpy, False);

    auto copy = core.simulate_copy();

    char keys[32];
    XQueryKeymap(dpy, keys);
    auto down = [&](KeyCode k) { return (keys[k / 8] & (1 << (k % 8))) != 0; };
    const bool ctrl_down = down(ctrl), alt_down = down(alt), t_down = down(t);
    for (KeyCode k : {t, alt, ctrl}) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    no_repeat.auto_repeat_mode = AutoRepeatModeDefault;
    XChangeKeyboardControl(dpy, KBKey | KBAutoRepeatMode, &no_repeat);
    XCloseDisplay(dpy);

    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(chords_received(target, "ctrl+c"), "ctrl+c");  // no Alt in it
    EXPECT_EQ(clipboard(), "copied while held");
    EXPECT_TRUE(ctrl_down);
    EXPECT_TRUE(alt_down);
    EXPECT_TRUE(t_down);
    EXPECT_EQ(target.command("text"), "copied while held");
}

TEST_F(X11Desktop, NothingSelectedIsSaidSoAndTheOldClipboardStays) {
    TextWindow target("kbtarget", "no selection here", true);
    ASSERT_TRUE(core.get_target_app().ok());
    TextWindow ours("quillbox-kbtest", "ours", true);
    ASSERT_EQ(ours.command("clip copied an hour ago"), "ok");

    auto copy = core.simulate_copy();
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(copy.value(), Selection::none);
    EXPECT_EQ(chords_received(target, "ctrl+c"), "ctrl+c");
    EXPECT_EQ(clipboard(), "copied an hour ago");

    // The same window with a selection: the copy is seen as it happens.
    ASSERT_EQ(target.command("set now selected"), "ok");
    copy = core.simulate_copy();
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(copy.value(), Selection::clipboard);
    EXPECT_EQ(clipboard(), "now selected");
}

// Waits until the shell under `pid` is (or is no longer) waiting at its prompt.
bool prompt_becomes(long pid, bool expected) {
    for (int i = 0; i < 250; ++i) {
        if (automation::terminal_at_shell_prompt(pid) == expected) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(X11Desktop, TerminalsAreReadFromPrimaryAndPastedWithShiftInsert) {
    // WM_CLASS "xterm", "Xterm": a terminal by its class, reported as one.
    TextWindow terminal("xterm", "$ ls");
    auto target = core.get_target_app();
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_EQ(target.value().name, "Xterm");
    EXPECT_TRUE(target.value().terminal);
    // Selected while it is in front (the window in front as the monitor sees it).
    ASSERT_EQ(terminal.command("set $ ls"), "ok");
    TextWindow ours("quillbox-kbtest", "ours", true);
    // Ours in front: the remembered terminal, still a terminal.
    target = core.get_target_app();
    ASSERT_TRUE(target.ok()) << target.error().message;
    EXPECT_TRUE(target.value().terminal);

    // Its selection is PRIMARY: taken without a keystroke. Ours selecting
    // something else, the terminal selecting while another window is in
    // front, or the terminal dropping its selection, leave nothing.
    auto copy = core.simulate_copy();
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(copy.value(), Selection::primary);
    ASSERT_EQ(ours.command("primary elsewhere"), "ok");
    EXPECT_EQ(core.simulate_copy().value(), Selection::none);
    ASSERT_EQ(terminal.command("set $ ls -l"), "ok");
    EXPECT_EQ(core.simulate_copy().value(), Selection::none);
    const auto bring = [&](unsigned long xid) {
        activate(xid);
        for (int i = 0; i < 250 && active_window() != xid; ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(100ms);  // the frontmost cache hears of it
        ASSERT_TRUE(core.get_target_app().ok());
    };
    bring(terminal.xid);
    ASSERT_EQ(terminal.command("set $ ls -l"), "ok");
    bring(ours.xid);
    EXPECT_EQ(core.simulate_copy().value(), Selection::primary);
    ASSERT_EQ(terminal.command("deselect"), "ok");
    EXPECT_EQ(core.simulate_copy().value(), Selection::none);
    EXPECT_EQ(terminal.command("keys"), "");  // never a key: no Ctrl+C reaches a program

    ASSERT_TRUE(core.simulate_paste().ok());
    EXPECT_EQ(chords_received(terminal, "shift+Insert"), "shift+Insert");

    // No shell under it: left alone.
    auto replaced = core.simulate_terminal_replace();
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    EXPECT_FALSE(replaced.value());

    // A shell at its prompt: its line is emptied and the paste typed.
    ASSERT_EQ(terminal.command("shell"), "ok");
    ASSERT_TRUE(prompt_becomes(terminal.pid(), true));
    ASSERT_EQ(ours.command("primary ls -la"), "ok");
    replaced = core.simulate_terminal_replace();
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    EXPECT_TRUE(replaced.value());
    EXPECT_EQ(chords_received(terminal, "ctrl+e ctrl+u shift+Insert"), "ctrl+e ctrl+u shift+Insert");

    // A program running in it: left alone, nothing typed.
    ASSERT_EQ(terminal.command("run sleep 60"), "ok");
    ASSERT_TRUE(prompt_becomes(terminal.pid(), false));
    replaced = core.simulate_terminal_replace();
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    EXPECT_FALSE(replaced.value());
    EXPECT_EQ(terminal.command("keys"), "");
    EXPECT_EQ(ours.command("keys"), "");
}

// Alacritty owns its selections through a second X connection: the window's
// client never owns PRIMARY, a client of the same process does.
TEST_F(X11Desktop, PrimaryOfASecondConnectionCountsOnlyByProcess) {
    Display* windows = XOpenDisplay(nullptr);
    Display* selections = XOpenDisplay(nullptr);
    ASSERT_TRUE(windows && selections);
    const Window w = XCreateSimpleWindow(windows, DefaultRootWindow(windows), 0, 0, 10, 10, 0, 0, 0);
    const Window owner = XCreateSimpleWindow(selections, DefaultRootWindow(selections), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(selections, XA_PRIMARY, owner, CurrentTime);
    XSync(selections, False);
    XSync(windows, False);

    x11::X11Desktop desktop;
    const automation::AppRef ours{"Alacritty", w, true};
    EXPECT_EQ(desktop.primary_owned_by(ours, automation::PrimaryOwner::client), std::optional<bool>(false));
    EXPECT_EQ(desktop.primary_owned_by(ours, automation::PrimaryOwner::process), std::optional<bool>(true));
    // Another process's window: not by client, not by process.
    TextWindow other("kbother", "nothing selected", true);
    const automation::AppRef theirs{"Kbother", other.xid, true};
    EXPECT_EQ(desktop.primary_owned_by(theirs, automation::PrimaryOwner::process), std::optional<bool>(false));
    XCloseDisplay(selections);
    XCloseDisplay(windows);
}

// The texts a copy is checked against: each selection's own, nothing once it is gone.
TEST_F(X11Desktop, SelectionTextsAreReadAsTheirOwnersOfferThem) {
    TextWindow target("kbtarget", "selected here");
    ASSERT_EQ(target.command("clip on the clipboard"), "ok");
    x11::X11Desktop desktop;
    EXPECT_EQ(desktop.read_text(automation::SelectionName::primary, 500ms), std::optional<std::string>("selected here"));
    EXPECT_EQ(desktop.read_text(automation::SelectionName::clipboard, 500ms),
              std::optional<std::string>("on the clipboard"));
    ASSERT_EQ(target.command("deselect"), "ok");
    EXPECT_EQ(desktop.read_text(automation::SelectionName::primary, 500ms), std::nullopt);
}

TEST_F(X11Desktop, TargetThatWentAwayIsNotTypedIntoSomethingElse) {
    {
        TextWindow gone("kbgone", "soon closed");
        ASSERT_EQ(core.get_target_app().value().name, "Kbgone");
    }
    // The remembered window no longer exists (an X error our connection must survive).
    auto paste = core.simulate_paste();
    ASSERT_FALSE(paste.ok());
    EXPECT_EQ(paste.error().message, "Paste failed: no open window of Kbgone");

    // A new window may even get the old window's id; it is not the target.
    TextWindow ours("quillbox-kbtest", "must stay", true);
    paste = core.simulate_paste();
    ASSERT_FALSE(paste.ok());
    EXPECT_EQ(paste.error().message, "Paste failed: no open window of Kbgone");
    EXPECT_EQ(ours.command("text"), "must stay");
}

TEST_F(X11Desktop, FrontmostFollowsTheActiveWindow) {
    x11::X11Desktop backend;
    TextWindow alpha("kbalpha", "a", true);
    TextWindow beta("kbbeta", "b", true);
    EXPECT_EQ(settles_on(backend, front_of("Kbbeta", beta.xid)), front_of("Kbbeta", beta.xid));
    for (int round = 0; round < 3; ++round) {
        activate(alpha.xid);
        ASSERT_EQ(settles_on(backend, front_of("Kbalpha", alpha.xid)), front_of("Kbalpha", alpha.xid)) << round;
        activate(beta.xid);
        ASSERT_EQ(settles_on(backend, front_of("Kbbeta", beta.xid)), front_of("Kbbeta", beta.xid)) << round;
    }
    // Nothing changes: every poll keeps giving the same answer.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(front(backend), front_of("Kbbeta", beta.xid)) << i;
}

TEST_F(X11Desktop, FrontmostSeesTheActiveWindowChangeItsClass) {
    x11::X11Desktop backend;
    TextWindow window("kbbefore", "w", true);
    ASSERT_EQ(settles_on(backend, front_of("Kbbefore", window.xid)), front_of("Kbbefore", window.xid));
    ASSERT_EQ(window.command("class Renamed"), "ok");
    EXPECT_EQ(settles_on(backend, front_of("Renamed", window.xid)), front_of("Renamed", window.xid));
}

TEST_F(X11Desktop, FrontmostSeesTheActiveWindowCloseAndAnotherTakeOver) {
    x11::X11Desktop backend;
    TextWindow stays("kbstays", "s", true);
    auto closes = std::make_unique<TextWindow>("kbcloses", "c", true);
    ASSERT_EQ(settles_on(backend, front_of("Kbcloses", closes->xid)), front_of("Kbcloses", closes->xid));
    closes.reset();
    EXPECT_EQ(settles_on(backend, front_of("Kbstays", stays.xid)), front_of("Kbstays", stays.xid));
}

// The monitor follows the window manager's active window from X events alone:
// nothing here asks for the target, and nothing is asked while nothing moves.
TEST_F(X11Desktop, TheMonitorFollowsTheActiveWindowFromEventsAlone) {
    // Last out: the monitor thread lets go of the backend (and its X
    // connections) once the core is gone; the test ends only after that, so
    // the process never exits under an X call of that thread.
    struct MonitorEnd {
        std::weak_ptr<RecordingBackend> backend;
        ~MonitorEnd() { eventually([&] { return backend.expired(); }); }
    } monitor_end;
    auto backend = std::make_shared<RecordingBackend>();
    monitor_end.backend = backend;
    AutomationCore monitored(backend);
    monitored.start_app_monitor();
    auto target_becomes = [&](const char* name) {
        return eventually([&] { return monitored.last_target_app() == name; });
    };
    auto answered = [&](const std::string& answer) {
        return eventually([&] {
            const auto a = backend->answers();
            return std::find(a.begin(), a.end(), answer) != a.end();
        });
    };

    TextWindow alpha("kbalpha", "a", true);
    ASSERT_TRUE(target_becomes("Kbalpha")) << monitored.last_target_app().value_or("<none>");
    EXPECT_TRUE(backend->pushed());
    TextWindow beta("kbbeta", "b", true);
    ASSERT_TRUE(target_becomes("Kbbeta"));
    activate(alpha.xid);
    ASSERT_TRUE(target_becomes("Kbalpha"));

    // Our own window takes the focus: once the monitor has seen it in front,
    // the application before it is still the target.
    TextWindow ours("quillbox-kbtest", "ours", true);
    ASSERT_TRUE(answered(front_of("Quillbox-kbtest", ours.xid)));
    EXPECT_EQ(monitored.last_target_app(), "Kbalpha");
    const auto r = monitored.get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().name, "Kbalpha");

    // The application in front renames itself.
    activate(beta.xid);
    ASSERT_TRUE(target_becomes("Kbbeta"));
    ASSERT_EQ(beta.command("class Renamed"), "ok");
    EXPECT_TRUE(target_becomes("Renamed"));

    // At rest: several poll intervals pass without a question to the server.
    const size_t asked = backend->answers().size();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(backend->answers().size(), asked);
}

// With no window manager the test plays its part and sets _NET_ACTIVE_WINDOW
// itself, which lets it leave the property naming a window that is gone.
class ScriptedDesktop {
public:
    ScriptedDesktop() : wm(XOpenDisplay(nullptr)), net_active(wm ? XInternAtom(wm, "_NET_ACTIVE_WINDOW", False) : None) {}
    ~ScriptedDesktop() {
        if (wm) XCloseDisplay(wm);
    }
    ScriptedDesktop(const ScriptedDesktop&) = delete;
    ScriptedDesktop& operator=(const ScriptedDesktop&) = delete;

    void set_active(Window w) {
        XChangeProperty(wm, DefaultRootWindow(wm), net_active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&w), 1);
        XSync(wm, False);
    }
    static void set_class(Display* dpy, Window w, const char* name) {
        XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
        XSetClassHint(dpy, w, &hint);
        XSync(dpy, False);
    }
    static Window new_window(Display* dpy) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XSync(dpy, False);
        return w;
    }
    // A new client that took the freed client slot of `gone` and so got the
    // same window id: the property names a live window again, with no event
    // to tell. Null when the server handed out another id.
    static Display* reborn(Window gone) {
        Window w = None;
        Display* again = nullptr;
        for (int i = 0; i < 50 && w != gone; ++i) {
            if (again) {
                XCloseDisplay(again);
                std::this_thread::sleep_for(20ms);
            }
            again = XOpenDisplay(nullptr);
            if (!again) return nullptr;
            w = new_window(again);
        }
        if (w == gone) return again;
        XCloseDisplay(again);
        return nullptr;
    }

    Display* wm;
    Atom net_active;
};

TEST(X11ScriptedDesktop, FrontmostFollowsEveryWayTheAnswerCanChange) {
    PrivateXServer server;
    ASSERT_FALSE(server.number.empty()) << "Xvfb did not start";
    x11::X11Desktop backend;
    EXPECT_EQ(front(backend), "failed: no active window");
    ScriptedDesktop desktop;
    ASSERT_NE(desktop.wm, nullptr);

    // The cached failure ends when the active window is set.
    Display* app = XOpenDisplay(nullptr);
    ASSERT_NE(app, nullptr);
    const Window w = ScriptedDesktop::new_window(app);
    ScriptedDesktop::set_class(app, w, "First");
    desktop.set_active(w);
    EXPECT_EQ(settles_on(backend, front_of("First", w)), front_of("First", w));

    ScriptedDesktop::set_class(app, w, "Second");
    EXPECT_EQ(settles_on(backend, front_of("Second", w)), front_of("Second", w));

    // Destroyed while the property still names it.
    XDestroyWindow(app, w);
    XSync(app, False);
    EXPECT_EQ(settles_on(backend, "failed: no active window"), "failed: no active window");
    XCloseDisplay(app);
    EXPECT_EQ(front(backend), "failed: no active window");

    Display* again = ScriptedDesktop::reborn(w);
    ASSERT_NE(again, nullptr) << "the server did not hand out the same window id again";
    ScriptedDesktop::set_class(again, w, "Reborn");
    EXPECT_EQ(settles_on(backend, front_of("Reborn", w)), front_of("Reborn", w));
    XCloseDisplay(again);
}

// The same changes followed by the core's monitor from X events alone: the
// backend is never asked but after an event.
TEST(X11ScriptedDesktop, TheMonitorFollowsEveryChangeFromEventsAlone) {
    PrivateXServer server;
    ASSERT_FALSE(server.number.empty()) << "Xvfb did not start";
    auto backend = std::make_shared<RecordingBackend>();
    auto monitored = std::make_unique<AutomationCore>(backend);
    monitored->start_app_monitor();
    ASSERT_TRUE(eventually([&] { return !backend->answers().empty(); }));
    EXPECT_TRUE(backend->pushed());
    EXPECT_EQ(backend->answers().front(), "failed: no active window");
    auto target_becomes = [&](const char* name) {
        return eventually([&] { return monitored->last_target_app() == name; });
    };
    ScriptedDesktop desktop;
    ASSERT_NE(desktop.wm, nullptr);

    Display* app = XOpenDisplay(nullptr);
    ASSERT_NE(app, nullptr);
    const Window w = ScriptedDesktop::new_window(app);
    ScriptedDesktop::set_class(app, w, "First");
    desktop.set_active(w);
    ASSERT_TRUE(target_becomes("First"));
    ScriptedDesktop::set_class(app, w, "Second");
    ASSERT_TRUE(target_becomes("Second"));

    // Gone while the property still names it: the monitor sees the failure
    // and keeps the target.
    XDestroyWindow(app, w);
    XSync(app, False);
    XCloseDisplay(app);
    ASSERT_TRUE(eventually([&] { return backend->answers().back() == "failed: no active window"; }));
    EXPECT_EQ(monitored->last_target_app(), "Second");

    // The id comes back to life in another client: only its creation tells.
    Display* again = ScriptedDesktop::reborn(w);
    ASSERT_NE(again, nullptr) << "the server did not hand out the same window id again";
    ScriptedDesktop::set_class(again, w, "Reborn");
    EXPECT_TRUE(target_becomes("Reborn"));

    // A window of our own in front keeps the target.
    const Window ours = ScriptedDesktop::new_window(again);
    ScriptedDesktop::set_class(again, ours, "quillbox");
    desktop.set_active(ours);
    ASSERT_TRUE(eventually([&] { return backend->answers().back() == front_of("quillbox", ours); }));
    EXPECT_EQ(monitored->last_target_app(), "Reborn");
    XCloseDisplay(again);

    // The monitor lets go of the backend before this server goes away.
    std::weak_ptr<RecordingBackend> held = backend;
    monitored.reset();
    backend.reset();
    EXPECT_TRUE(eventually([&] { return held.expired(); }));
}

}  // namespace
}  // namespace quillbox::test
