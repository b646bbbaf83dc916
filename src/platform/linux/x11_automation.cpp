#include "platform/linux/x11_automation.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetError
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#undef min
#undef max
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "automation/text.h"

namespace quillbox::x11 {

using automation::AppRef;
using automation::CopyOutcome;
using automation::FrontmostOutcome;
using automation::TerminalOutcome;
using automation::StepOutcome;
using namespace std::chrono_literals;

namespace {

// BadWindow errors this thread's X calls run into while a WindowErrors is alive.
// Errors are handled in the thread that reads the reply, which on our
// connections is the one holding the connection's lock.
class WindowErrors {
public:
    WindowErrors() : outer_(current_) { current_ = this; }
    ~WindowErrors() { current_ = outer_; }
    WindowErrors(const WindowErrors&) = delete;
    WindowErrors& operator=(const WindowErrors&) = delete;

    bool about(Window w) const { return std::find(bad_.begin(), bad_.end(), w) != bad_.end(); }

    static void note(const xError& err) {
        if (current_ && err.errorCode == BadWindow) current_->bad_.push_back(err.resourceID);
    }

private:
    WindowErrors* outer_;
    std::vector<Window> bad_;
    static thread_local WindowErrors* current_;
};

thread_local WindowErrors* WindowErrors::current_ = nullptr;

// Xlib's default error handler ends the process, and the handler is global
// (GDK has its own). Errors on our connections (typically BadWindow for a
// window closed between two requests) are expected and answered by the
// failing call's return value, so a per-connection extension hook swallows
// them before any global handler sees them.
int swallow_error(Display*, xError* err, XExtCodes*, int* result) {
    WindowErrors::note(*err);
    *result = 0;
    return 1;  // handled
}

void quiet_errors(Display* dpy) {
    if (XExtCodes* codes = XAddExtension(dpy)) XESetError(dpy, codes->extension, swallow_error);
}

void sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// WM_CLASS names (instance or class, lower case) of the Linux terminals, and
// the app ids the native Wayland ones report instead.
// Whole names: a substring test would take "st" in "Steam" and "Postman".
constexpr std::array<std::string_view, 29> kTerminalClasses = {
    "xterm",     "uxterm",        "urxvt",          "rxvt",       "rxvt-unicode", "gnome-terminal",
    "gnome-terminal-server",      "konsole",        "xfce4-terminal",           "tilix",
    "terminator", "alacritty",    "kitty",          "wezterm",    "org.wezfurlong.wezterm",
    "foot",      "st",            "st-256color",    "lxterminal", "mate-terminal", "qterminal",
    "sakura",    "terminology",
    "org.kde.konsole", "org.gnome.terminal", "org.gnome.console", "kgx", "org.gnome.ptyxis", "com.gexperts.tilix",
};

struct WindowClass {
    std::string res_name;
    std::string res_class;
    // The application name we report: the class ("XTerm", "Code", "firefox").
    std::string app_name() const {
        return automation::trim_unicode_whitespace(automation::decode_utf8_lossy(res_class.empty() ? res_name : res_class));
    }
    bool terminal() const;
};

}  // namespace

bool is_terminal_name(std::string_view wm_class) {
    const std::string lower = automation::to_lower_unicode(wm_class);
    return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), lower) != kTerminalClasses.end();
}

bool WindowClass::terminal() const { return is_terminal_name(res_class) || is_terminal_name(res_name); }

// One X connection, opened on first use and guarded by its own lock.
class X11AutomationBackend::Connection {
public:
    ~Connection() {
        if (reader_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(wake_fd_, &one, sizeof one);
            reader_.join();
        }
        if (wake_fd_ >= 0) ::close(wake_fd_);
        if (dpy_) XCloseDisplay(dpy_);
    }

    std::mutex lock;

    // Opens the display if needed. Returns an empty text or why it cannot.
    std::string open(bool need_xtest) {
        if (!dpy_) {
            const char* name = std::getenv("DISPLAY");
            if (!name || !*name) return "no X display (DISPLAY is not set)";
            Display* dpy = XOpenDisplay(name);
            if (!dpy) return std::string("cannot open the X display ") + name;
            quiet_errors(dpy);
            dpy_ = dpy;
            int event_base, error_base, major, minor;
            has_xtest_ = XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor);
            // Our fake input must not stall while another client grabs the server.
            if (has_xtest_) XTestGrabControl(dpy_, True);
            net_active_window_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
            net_client_list_stacking_ = XInternAtom(dpy_, "_NET_CLIENT_LIST_STACKING", False);
            net_client_list_ = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
            net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
            clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
            int fixes_error;
            has_xfixes_ = XFixesQueryExtension(dpy_, &fixes_event_base_, &fixes_error);
            if (has_xfixes_) {
                int fixes_major = 0, fixes_minor = 0;
                XFixesQueryVersion(dpy_, &fixes_major, &fixes_minor);
            }
        }
        if (need_xtest && !has_xtest_) {
            return std::string("the X display ") + DisplayString(dpy_) + " has no XTEST extension";
        }
        return {};
    }

    Display* dpy() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }

    std::vector<Window> window_list_property(Window w, Atom prop) {
        std::vector<Window> out;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, prop, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            if (type == XA_WINDOW && format == 32) {
                const auto* items = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
                out.assign(items, items + count);
            }
            XFree(data);
        }
        return out;
    }

    // The window the window manager reports as active, or None.
    Window active_window() {
        auto list = window_list_property(root(), net_active_window_);
        return list.empty() ? None : list.front();
    }

    bool window_class(Window w, WindowClass& out) {
        XClassHint hint{};
        if (w == None || !XGetClassHint(dpy_, w, &hint)) return false;
        out.res_name = hint.res_name ? hint.res_name : "";
        out.res_class = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return !(out.res_name.empty() && out.res_class.empty());
    }

    bool is_terminal(Window w) {
        WindowClass wc;
        return window_class(w, wc) && wc.terminal();
    }

    // The remembered window if it still shows the same application, else the
    // topmost managed window of that application, else None.
    Window find(const AppRef& app) {
        WindowClass wc;
        if (app.window != 0 && window_class(static_cast<Window>(app.window), wc) && wc.app_name() == app.name) {
            return static_cast<Window>(app.window);
        }
        auto clients = window_list_property(root(), net_client_list_stacking_);
        if (clients.empty()) clients = window_list_property(root(), net_client_list_);
        for (auto it = clients.rbegin(); it != clients.rend(); ++it) {  // stacking order is bottom to top
            if (window_class(*it, wc) && wc.app_name() == app.name) return *it;
        }
        return None;
    }

    void activate(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = net_active_window_;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // request from a pager-like tool: window managers honour it
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(dpy_);
    }

    // Calls `changed` whenever an event makes the frontmost answer stale.
    // False when no thread can wait for the events (callers then poll).
    bool watch(std::function<void()> changed) {
        changed_ = std::move(changed);
        watch_root();
        return reader_running_;
    }

    // The frontmost application, answered from the last query while no event
    // says it changed. Events are read by a thread of their own as they
    // arrive, so an unchanged answer neither touches the socket nor asks the
    // server.
    FrontmostOutcome frontmost() {
        watch_root();
        // Our own round trips may have queued events on the way: look at those
        // too. Without the reader, read the socket here.
        drain_events(!reader_running_);
        if (cache_valid_) return cached_;

        WindowErrors errors;
        const Window active = active_window();
        if (active != watched_) {
            if (watched_ != None) XSelectInput(dpy_, watched_, NoEventMask);
            // Selected before WM_CLASS is read, for the same reason as the root.
            if (active != None) XSelectInput(dpy_, active, PropertyChangeMask | StructureNotifyMask);
            watched_ = active;
        }
        WindowClass wc;
        cached_ = window_class(active, wc) ? FrontmostOutcome{StepOutcome::ok(), AppRef{wc.app_name(), active, wc.terminal()}}
                                           : FrontmostOutcome{StepOutcome::failed("no active window"), {}};
        // A window that went away before we could watch it sends no event
        // when its id comes back to life: ask again next time, and watch the
        // top-level windows being created until that id is among them.
        if (active != None && errors.about(active)) {
            watched_ = None;
            cache_valid_ = false;
            watch_creations(active);
        } else {
            cache_valid_ = true;
            watch_creations(None);
        }
        return cached_;
    }

    // True when `w` is the active window and holds the keyboard focus (itself
    // or one of its children): keys sent now reach it.
    bool has_focus(Window w) {
        if (w == None || active_window() != w) return false;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
            if (focus == w) return true;
            Window root_ret = None, parent = None, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy_, focus, &root_ret, &parent, &children, &n)) return false;
            if (children) XFree(children);
            if (parent == root_ret) return false;
            focus = parent;
        }
        return false;
    }

    // The process that shows `w` (_NET_WM_PID), or 0.
    long window_pid(Window w) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(dpy_, w, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<const long*>(data);
            XFree(data);
        }
        return pid;
    }

    // True when PRIMARY is owned by the X client that made `w`: the
    // selection that application shows (window ids carry their client's bits).
    bool owns_primary(Window w) {
        const Window owner = XGetSelectionOwner(dpy_, XA_PRIMARY);
        const XID client_bits = ~dpy_->resource_mask;
        return owner != None && w != None && (owner & client_bits) == (w & client_bits);
    }

    bool watches_clipboard() const { return clipboard_watched_; }

    // Starts following the CLIPBOARD's owner (once); false without XFIXES.
    bool watch_clipboard() {
        if (!clipboard_watched_ && has_xfixes_) {
            XFixesSelectSelectionInput(dpy_, root(), clipboard_, XFixesSetSelectionOwnerNotifyMask);
            XSync(dpy_, False);
            clipboard_watched_ = true;
        }
        return clipboard_watched_;
    }

    // Drops the events received so far: only changes after this count.
    void forget_events() {
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
        }
    }

    // Waits until some client takes the CLIPBOARD, at most `bound`.
    bool wait_for_clipboard_owner(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == fixes_event_base_ + XFixesSelectionNotify) {
                    const auto& sel = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
                    if (sel.selection == clipboard_ && sel.owner != None) return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // Sends modifiers+key. Modifier keys the user still holds (the rest of the
    // shortcut) would turn Ctrl+C into Ctrl+Alt+C. The user usually lets go
    // within moments, so we wait for that first; whatever is still down then is
    // lifted for the keystroke and pressed again afterwards. (A release sent
    // through XTest only lifts keys XTest pressed; a key held on a physical
    // keyboard is only ever let go by the user, hence the wait.)
    std::string send_chord(std::initializer_list<KeySym> modifiers, KeySym key) { return send_chords({{modifiers, key}}); }

    struct Chord {
        std::initializer_list<KeySym> modifiers;
        KeySym key;
    };

    // Several chords in a row, with the user's modifiers lifted once around them.
    std::string send_chords(std::initializer_list<Chord> chords) {
        struct Codes {
            std::vector<KeyCode> modifiers;
            KeyCode key;
        };
        std::vector<Codes> all;
        for (const Chord& chord : chords) {
            Codes c;
            for (KeySym sym : chord.modifiers) {
                const KeyCode code = XKeysymToKeycode(dpy_, sym);
                if (code == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(sym);
                c.modifiers.push_back(code);
            }
            c.key = XKeysymToKeycode(dpy_, chord.key);
            if (c.key == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(chord.key);
            all.push_back(std::move(c));
        }

        std::vector<KeyCode> held = held_modifier_keys();
        for (int i = 0; !held.empty() && i < 15; ++i) {
            sleep_for(20ms);
            held = held_modifier_keys();
        }
        for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        for (const Codes& c : all) {
            for (KeyCode k : c.modifiers) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, c.key, True, CurrentTime);
            XTestFakeKeyEvent(dpy_, c.key, False, CurrentTime);
            for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
        }
        for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        XSync(dpy_, False);
        return {};
    }

private:
    // Takes the events already received and drops the cached answer when one
    // of them changes it. `read_socket` also reads what waits on the socket
    // (XPending does that without a round trip); otherwise only Xlib's queue.
    // Tells the watcher when they do.
    void drain_events(bool read_socket) {
        bool stale = false;
        while ((read_socket ? XPending(dpy_) : XEventsQueued(dpy_, QueuedAlready)) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == PropertyNotify) {
                const XPropertyEvent& p = ev.xproperty;
                if ((p.window == root() && p.atom == net_active_window_) ||
                    (p.window == watched_ && watched_ != None && p.atom == XA_WM_CLASS)) {
                    stale = true;
                }
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == watched_ && watched_ != None) {
                stale = true;
                watched_ = None;  // its id may be reused: select again
            } else if (ev.type == CreateNotify && ev.xcreatewindow.window == dead_active_ && dead_active_ != None) {
                stale = true;
            }
        }
        if (stale) {
            cache_valid_ = false;
            if (changed_) changed_();
        }
    }

    // Selects the root's events (once), before the first read so no change
    // after it goes unseen, and starts the thread that reads them.
    void watch_root() {
        if (root_watched_) return;
        XSelectInput(dpy_, root(), root_mask_);
        XFlush(dpy_);
        root_watched_ = true;
        start_event_reader();
    }

    // Follows the creation of top-level windows while `dead` (the active
    // window's id, gone) is not None; nothing else needs those events.
    void watch_creations(Window dead) {
        dead_active_ = dead;
        const long mask = PropertyChangeMask | (dead != None ? SubstructureNotifyMask : 0);
        if (mask == root_mask_) return;
        root_mask_ = mask;
        XSelectInput(dpy_, root(), root_mask_);
        XFlush(dpy_);
        // The id may have come back before the selection took effect: one
        // more query settles it.
        if (dead != None && changed_) changed_();
    }

    void start_event_reader() {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) return;  // polls then read the socket themselves
        try {
            reader_ = std::thread([this] { read_events(); });
            reader_running_ = true;
        } catch (const std::system_error&) {
        }
    }

    // Waits for data on the connection and takes the events under the lock.
    // Ends when the connection closes or fails; the polls then read the
    // socket themselves again.
    void read_events() {
        pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents != 0) return;  // closing: the destructor holds no lock
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            std::lock_guard guard(lock);
            drain_events(true);
        }
        std::lock_guard guard(lock);
        reader_running_ = false;
        cache_valid_ = false;
        if (changed_) changed_();
    }

    std::vector<KeyCode> held_modifier_keys() {
        char keys[32];
        XQueryKeymap(dpy_, keys);
        std::vector<KeyCode> held;
        XModifierKeymap* map = XGetModifierMapping(dpy_);
        if (!map) return held;
        for (int mod = 0; mod < 8; ++mod) {
            if (mod == LockMapIndex) continue;
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode k = map->modifiermap[mod * map->max_keypermod + i];
                if (k == 0 || !(keys[k / 8] & (1 << (k % 8)))) continue;
                if (XkbKeycodeToKeysym(dpy_, k, 0, 0) == XK_Num_Lock) continue;
                if (std::find(held.begin(), held.end(), k) == held.end()) held.push_back(k);
            }
        }
        XFreeModifiermap(map);
        return held;
    }

    Display* dpy_ = nullptr;
    bool has_xtest_ = false;
    Atom net_active_window_ = None;
    Atom net_client_list_stacking_ = None;
    Atom net_client_list_ = None;
    Atom net_wm_pid_ = None;
    Atom clipboard_ = None;
    bool has_xfixes_ = false;
    int fixes_event_base_ = 0;
    bool clipboard_watched_ = false;

    // The frontmost query's cache (query connection only).
    bool root_watched_ = false;
    long root_mask_ = PropertyChangeMask;  // the root's events we select
    Window watched_ = None;  // the active window whose WM_CLASS and life we follow
    Window dead_active_ = None;  // the active window's id while no window has it
    bool cache_valid_ = false;
    FrontmostOutcome cached_;
    std::function<void()> changed_;  // told when the cache goes stale
    int wake_fd_ = -1;
    std::thread reader_;
    bool reader_running_ = false;  // guarded by `lock`
};

namespace {

std::string unavailable_text(const std::string& reason) {
    return "Keyboard automation needs an X11 session with the XTEST extension: " + reason;
}

}  // namespace

X11AutomationBackend::X11AutomationBackend()
    : query_(std::make_unique<Connection>()), keys_(std::make_unique<Connection>()) {}

X11AutomationBackend::~X11AutomationBackend() = default;

FrontmostOutcome X11AutomationBackend::frontmost_app() {
    std::lock_guard lock(query_->lock);
    if (auto why = query_->open(false); !why.empty()) return {StepOutcome::unavailable(why), {}};
    return query_->frontmost();
}

bool X11AutomationBackend::watch_frontmost(std::function<void()> changed) {
    std::lock_guard lock(query_->lock);
    if (!query_->open(false).empty()) return false;
    return query_->watch(std::move(changed));
}

namespace {

// Upper bounds of the steps that wait for an event (each ends as soon as its
// event arrives): the target taking the focus, and the target taking the
// copy keystroke (its new CLIPBOARD owner).
constexpr auto kCopyFocusBound = 200ms;
constexpr auto kPasteFocusBound = 150ms;
constexpr auto kBusyWindowManagerGrace = 1000ms;
constexpr auto kClipboardOwnerBound = 350ms;

// Brings the target to the front unless it already has the focus; waits
// until it has (a busy window manager gets a little longer); fails rather
// than send keys to some other window.
std::string bring_to_front(X11AutomationBackend::Connection& c, const AppRef& target, std::chrono::milliseconds bound,
                           Window& window) {
    window = c.find(target);
    if (window == None) return "no open window of " + target.name;
    if (c.has_focus(window)) return {};
    c.activate(window);
    const auto deadline = std::chrono::steady_clock::now() + bound + kBusyWindowManagerGrace;
    while (!c.has_focus(window)) {
        if (std::chrono::steady_clock::now() > deadline) return target.name + " could not be brought to the front";
        sleep_for(5ms);
    }
    return {};
}

// The target's window, in front with the focus, or the active window when
// no target is known.
std::string focus_target(X11AutomationBackend::Connection& c, const std::optional<AppRef>& target,
                         std::chrono::milliseconds bound, Window& window) {
    if (target) return bring_to_front(c, *target, bound, window);
    window = c.active_window();
    return {};
}

// Login shells and the shells people run in terminals, by process name.
bool is_shell(const std::string& comm) {
    static constexpr std::array<std::string_view, 12> kShells = {"bash", "zsh",  "fish", "sh",  "dash", "ksh",
                                                                 "mksh", "tcsh", "csh",  "ash", "yash", "nu"};
    std::string_view name = comm;
    if (!name.empty() && name.front() == '-') name.remove_prefix(1);  // login shells
    return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

struct ProcStat {
    std::string comm;
    long ppid = 0, pgrp = 0, tty = 0, tpgid = 0;
};

bool read_stat(const std::string& pid, ProcStat& out) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    out.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    char state;
    long session;
    return static_cast<bool>(rest >> state >> out.ppid >> out.pgrp >> session >> out.tty >> out.tpgid);
}

}  // namespace

// A terminal shows a shell prompt when every terminal session it runs (its
// children with a controlling terminal) is a shell in the foreground of its
// terminal: no program of the user's is reading the keys. Anything else
// (a program running, ssh, a child we do not know, no process id) counts as
// busy, so the terminal is left alone.
bool terminal_at_shell_prompt(long terminal_pid) {
    if (terminal_pid <= 0) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    int shells = 0;
    bool busy = false;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcStat st;
        if (!read_stat(pid, st) || st.ppid != terminal_pid || st.tty == 0) continue;
        if (!is_shell(st.comm) || st.tpgid != st.pgrp) {
            busy = true;
            break;
        }
        ++shells;
    }
    ::closedir(proc);
    return !busy && shells > 0;
}

CopyOutcome X11AutomationBackend::copy(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    Connection& c = *keys_;
    if (auto why = c.open(true); !why.empty()) return {StepOutcome::unavailable(unavailable_text(why)), {}};
    const Window front = target ? c.find(*target) : c.active_window();
    if (target && front == None) return {StepOutcome::failed("no open window of " + target->name), {}};
    // A terminal shows its selection as PRIMARY and has no copy key that is
    // safe everywhere (xterm reads Ctrl+Shift+C as Ctrl+C): no keystroke.
    if (c.is_terminal(front)) {
        return {StepOutcome::ok(), c.owns_primary(front) ? CopyOutcome::Captured::primary : CopyOutcome::Captured::nothing};
    }
    Window window = None;
    if (auto err = focus_target(c, target, kCopyFocusBound, window); !err.empty()) return {StepOutcome::failed(err), {}};
    const bool watching = c.watch_clipboard();
    c.forget_events();
    if (auto err = c.send_chord({XK_Control_L}, XK_c); !err.empty()) return {StepOutcome::failed(err), {}};
    if (!watching) return {StepOutcome::ok(), CopyOutcome::Captured::unconfirmed};
    // An application with nothing selected ignores Ctrl+C: the owner stays.
    return {StepOutcome::ok(), c.wait_for_clipboard_owner(kClipboardOwnerBound) ? CopyOutcome::Captured::clipboard
                                                                               : CopyOutcome::Captured::nothing};
}

StepOutcome X11AutomationBackend::paste(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    Connection& c = *keys_;
    if (auto why = c.open(true); !why.empty()) return StepOutcome::unavailable(unavailable_text(why));
    Window window = None;
    if (auto err = focus_target(c, target, kPasteFocusBound, window); !err.empty()) return StepOutcome::failed(err);
    // Terminals paste PRIMARY with Shift+Insert, every one of them; their
    // Ctrl+V is a control character.
    const std::string err = c.is_terminal(window) ? c.send_chord({XK_Shift_L}, XK_Insert) : c.send_chord({XK_Control_L}, XK_v);
    if (!err.empty()) return StepOutcome::failed(err);
    return StepOutcome::ok();
}

TerminalOutcome X11AutomationBackend::terminal_replace(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    Connection& c = *keys_;
    if (auto why = c.open(true); !why.empty()) return {StepOutcome::unavailable(unavailable_text(why)), false};
    const Window front = target ? c.find(*target) : c.active_window();
    if (target && front == None) return {StepOutcome::failed("no open window of " + target->name), false};
    if (!terminal_at_shell_prompt(c.window_pid(front))) return {StepOutcome::ok(), false};
    Window window = None;
    if (auto err = focus_target(c, target, kPasteFocusBound, window); !err.empty()) return {StepOutcome::failed(err), false};
    // At a shell prompt: Ctrl+E Ctrl+U empties the line being edited (the
    // shell keeps it: Ctrl+Y brings it back), Shift+Insert pastes PRIMARY.
    if (auto err = c.send_chords({{{XK_Control_L}, XK_e}, {{XK_Control_L}, XK_u}, {{XK_Shift_L}, XK_Insert}}); !err.empty()) {
        return {StepOutcome::failed(err), false};
    }
    return {StepOutcome::ok(), true};
}

}  // namespace quillbox::x11
