#include "platform/linux/x11_automation.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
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
#include <X11/keysym.h>
#undef min
#undef max
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "automation/text.h"

namespace quillbox::x11 {

using automation::AppRef;
using automation::FrontmostOutcome;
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

// WM_CLASS names (instance or class, lower case) of the Linux terminals.
// Whole names: a substring test would take "st" in "Steam" and "Postman".
constexpr std::array<std::string_view, 23> kTerminalClasses = {
    "xterm",     "uxterm",        "urxvt",          "rxvt",       "rxvt-unicode", "gnome-terminal",
    "gnome-terminal-server",      "konsole",        "xfce4-terminal",           "tilix",
    "terminator", "alacritty",    "kitty",          "wezterm",    "org.wezfurlong.wezterm",
    "foot",      "st",            "st-256color",    "lxterminal", "mate-terminal", "qterminal",
    "sakura",    "terminology",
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

    // The frontmost application, answered from the last query while no event
    // says it changed: the monitor asks three times a second for the life of
    // the process. Events are read by a thread of their own as they arrive, so
    // a poll at idle neither touches the socket nor asks the server.
    FrontmostOutcome frontmost() {
        if (!root_watched_) {
            // Before the first read, so no change after it goes unseen.
            XSelectInput(dpy_, root(), PropertyChangeMask);
            XFlush(dpy_);
            root_watched_ = true;
            start_event_reader();
        }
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
        // when its id comes back to life: ask again next time.
        if (active != None && errors.about(active)) {
            watched_ = None;
            cache_valid_ = false;
        } else {
            cache_valid_ = true;
        }
        return cached_;
    }

    bool is_active(const AppRef& app) {
        WindowClass wc;
        return window_class(active_window(), wc) && wc.app_name() == app.name;
    }

    // Sends modifiers+key. Modifier keys the user still holds (the rest of the
    // shortcut) would turn Ctrl+C into Ctrl+Alt+C. The user usually lets go
    // within moments, so we wait for that first; whatever is still down then is
    // lifted for the keystroke and pressed again afterwards. (A release sent
    // through XTest only lifts keys XTest pressed; a key held on a physical
    // keyboard is only ever let go by the user, hence the wait.)
    std::string send_chord(std::initializer_list<KeySym> modifiers, KeySym key) {
        std::vector<KeyCode> codes;
        for (KeySym sym : modifiers) {
            const KeyCode code = XKeysymToKeycode(dpy_, sym);
            if (code == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(sym);
            codes.push_back(code);
        }
        const KeyCode key_code = XKeysymToKeycode(dpy_, key);
        if (key_code == 0) return std::string("the keyboard map has no key for ") + XKeysymToString(key);

        std::vector<KeyCode> held = held_modifier_keys();
        for (int i = 0; !held.empty() && i < 15; ++i) {
            sleep_for(20ms);
            held = held_modifier_keys();
        }
        for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, False, CurrentTime);
        for (KeyCode k : codes) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, key_code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, key_code, False, CurrentTime);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
        for (KeyCode k : held) XTestFakeKeyEvent(dpy_, k, True, CurrentTime);
        XSync(dpy_, False);
        return {};
    }

private:
    // Takes the events already received and drops the cached answer when one
    // of them changes it. `read_socket` also reads what waits on the socket
    // (XPending does that without a round trip); otherwise only Xlib's queue.
    void drain_events(bool read_socket) {
        while ((read_socket ? XPending(dpy_) : XEventsQueued(dpy_, QueuedAlready)) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type == PropertyNotify) {
                const XPropertyEvent& p = ev.xproperty;
                if ((p.window == root() && p.atom == net_active_window_) ||
                    (p.window == watched_ && watched_ != None && p.atom == XA_WM_CLASS)) {
                    cache_valid_ = false;
                }
            } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == watched_ && watched_ != None) {
                cache_valid_ = false;
                watched_ = None;  // its id may be reused: select again
            }
        }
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

    // The frontmost query's cache (query connection only).
    bool root_watched_ = false;
    Window watched_ = None;  // the active window whose WM_CLASS and life we follow
    bool cache_valid_ = false;
    FrontmostOutcome cached_;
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

namespace {

// Brings the target to the front and waits `settle`; fails rather than send
// keys to some other window. A busy window manager gets a little longer.
std::string bring_to_front(X11AutomationBackend::Connection& c, const AppRef& target,
                           std::chrono::milliseconds settle, Window& window) {
    window = c.find(target);
    if (window == None) return "no open window of " + target.name;
    c.activate(window);
    sleep_for(settle);
    for (int i = 0; !c.is_active(target); ++i) {
        if (i == 50) return target.name + " could not be brought to the front";
        sleep_for(20ms);
    }
    return {};
}

// Ctrl+<key> (Ctrl+Shift+<key> in a terminal) to the target, or to the active
// window when there is none. `settle` is the wait after raising the target.
StepOutcome send_edit_key(X11AutomationBackend::Connection& c, const std::optional<AppRef>& target,
                          std::chrono::milliseconds settle, KeySym key) {
    if (auto why = c.open(true); !why.empty()) return StepOutcome::unavailable(unavailable_text(why));
    Window window = None;
    if (target) {
        if (auto err = bring_to_front(c, *target, settle, window); !err.empty()) return StepOutcome::failed(err);
    } else {
        window = c.active_window();
    }
    const bool terminal = c.is_terminal(window);
    std::string err = terminal ? c.send_chord({XK_Control_L, XK_Shift_L}, key) : c.send_chord({XK_Control_L}, key);
    if (!err.empty()) return StepOutcome::failed(err);
    return StepOutcome::ok();
}

}  // namespace

StepOutcome X11AutomationBackend::copy(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    StepOutcome sent = send_edit_key(*keys_, target, 200ms, XK_c);
    if (sent.kind == StepOutcome::Kind::Ok) sleep_for(150ms);
    return sent;
}

StepOutcome X11AutomationBackend::paste(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    return send_edit_key(*keys_, target, 150ms, XK_v);
}

StepOutcome X11AutomationBackend::terminal_replace() {
    std::lock_guard lock(keys_->lock);
    if (auto why = keys_->open(true); !why.empty()) return StepOutcome::unavailable(unavailable_text(why));
    // Ctrl+C clears the line being typed; the paste is the terminal's own.
    if (auto err = keys_->send_chord({XK_Control_L}, XK_c); !err.empty()) return StepOutcome::failed(err);
    sleep_for(100ms);
    if (auto err = keys_->send_chord({XK_Control_L, XK_Shift_L}, XK_v); !err.empty()) return StepOutcome::failed(err);
    return StepOutcome::ok();
}

}  // namespace quillbox::x11
