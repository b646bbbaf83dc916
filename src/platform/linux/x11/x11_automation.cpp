#include "platform/linux/x11/x11_automation.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetError
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#undef min
#undef max
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "automation/terminals.h"
#include "automation/text.h"

namespace quillbox::x11 {

using automation::AppRef;
using automation::FrontmostOutcome;
using automation::KeyChord;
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

// The text of a selection as UTF8_STRING, converted on a connection of its
// own (its events never mix with the parts' connections); empty without an
// owner, on a refusal, an incremental transfer or no answer within `bound`.
std::optional<std::string> convert_selection(const char* selection, std::chrono::milliseconds bound) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return std::nullopt;
    quiet_errors(dpy);
    std::optional<std::string> text;
    const Atom sel = XInternAtom(dpy, selection, False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom prop = XInternAtom(dpy, "QUILLBOX_SELECTION", False);
    const Atom incr = XInternAtom(dpy, "INCR", False);
    if (XGetSelectionOwner(dpy, sel) != None) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(dpy, sel, utf8, prop, w, CurrentTime);
        XFlush(dpy);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            XEvent ev;
            if (XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
                if (ev.xselection.property == None) break;  // refused
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy, w, prop, 0, 1 << 22, True, AnyPropertyType, &type, &format, &count, &after,
                                       &data) == Success &&
                    data) {
                    if (type != incr && format == 8 && after == 0) text.emplace(reinterpret_cast<const char*>(data), count);
                    XFree(data);
                }
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
            XEventsQueued(dpy, QueuedAfterReading);
        }
        XDestroyWindow(dpy, w);
    }
    XCloseDisplay(dpy);
    return text;
}

struct WindowClass {
    std::string res_name;
    std::string res_class;
    // The application name we report: the class ("XTerm", "Code", "firefox").
    std::string app_name() const {
        return automation::trim_unicode_whitespace(automation::decode_utf8_lossy(res_class.empty() ? res_name : res_class));
    }
    bool terminal() const { return automation::is_terminal_name(res_class) || automation::is_terminal_name(res_name); }
};

}  // namespace

// One X connection, opened on first use and guarded by its own lock.
class X11Desktop::Connection {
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
    // selection that application shows (window ids carry their client's
    // bits); with `same_process`, also by another client of that process.
    bool owns_primary(Window w, bool same_process) {
        const Window owner = XGetSelectionOwner(dpy_, XA_PRIMARY);
        const XID client_bits = ~dpy_->resource_mask;
        if (owner == None || w == None) return false;
        if ((owner & client_bits) == (w & client_bits)) return true;
        if (!same_process) return false;
        const long pid = client_pid(w);
        return pid > 0 && client_pid(owner) == pid;
    }

    // The process of the client that made `resource`, as the X server knows
    // it (X-Resource 1.2); 0 when unknown.
    long client_pid(XID resource) {
        int event_base, error_base;
        if (!XResQueryExtension(dpy_, &event_base, &error_base)) return 0;
        XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        long pid = 0;
        if (XResQueryClientIds(dpy_, 1, &spec, &count, &ids) == Success) {
            for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
            XResClientIdsDestroy(count, ids);
        }
        return pid > 0 ? pid : 0;
    }

    // Starts following PRIMARY's owner (once); false without XFIXES.
    bool watch_primary() {
        if (!primary_watched_ && has_xfixes_) {
            XFixesSelectSelectionInput(dpy_, root(), XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
            XSync(dpy_, False);
            primary_watched_ = true;
        }
        return primary_watched_;
    }

    // How many times some client took PRIMARY since it was watched.
    std::uint64_t primary_owners() {
        while (XPending(dpy_) > 0) take_event();
        return primary_owners_;
    }

    // Starts following the CLIPBOARD's owner (once); false without XFIXES.
    bool watch_clipboard() {
        if (!clipboard_watched_ && has_xfixes_) {
            XFixesSelectSelectionInput(dpy_, root(), clipboard_, XFixesSetSelectionOwnerNotifyMask);
            XSync(dpy_, False);
            clipboard_watched_ = true;
        }
        return clipboard_watched_;
    }

    // How many times some client took the CLIPBOARD since it was watched,
    // counting the events received so far.
    std::uint64_t clipboard_owners() {
        while (XPending(dpy_) > 0) take_event();
        return clipboard_owners_;
    }

    // Waits until some client took the CLIPBOARD after `since`, at most `bound`.
    bool wait_for_clipboard_owner(std::uint64_t since, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (clipboard_owners() > since) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // True when some client owns PRIMARY.
    bool primary_owned() { return XGetSelectionOwner(dpy_, XA_PRIMARY) != None; }

    // Sends the chords, with the user's modifiers lifted once around them.
    // Modifier keys the user still holds (the rest of the shortcut) would
    // turn Ctrl+C into Ctrl+Alt+C; the recipe waited for them to go up, and
    // whatever is still down now is lifted for the keystrokes and pressed
    // again afterwards.
    std::string send(const std::vector<KeyChord>& chords) {
        struct Codes {
            std::vector<KeyCode> modifiers;
            KeyCode key;
        };
        std::vector<Codes> all;
        for (const KeyChord& chord : chords) {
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

        const std::vector<KeyCode> held = held_modifier_keys();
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

    // The modifier keys held down now (Num Lock and the Lock modifier aside).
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

    KeySym keysym_of(KeyCode k) { return XkbKeycodeToKeysym(dpy_, k, 0, 0); }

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

    // One event of the keys connection: only the owner changes of CLIPBOARD
    // and PRIMARY are selected there.
    void take_event() {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == fixes_event_base_ + XFixesSelectionNotify) {
            const auto& sel = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
            if (sel.selection == clipboard_ && sel.owner != None) ++clipboard_owners_;
            if (sel.selection == XA_PRIMARY) ++primary_owners_;
        }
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
    std::uint64_t clipboard_owners_ = 0;
    bool primary_watched_ = false;
    std::uint64_t primary_owners_ = 0;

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

X11Desktop::X11Desktop() : query_(std::make_unique<Connection>()), keys_(std::make_unique<Connection>()) {}

X11Desktop::~X11Desktop() = default;

StepOutcome X11Desktop::ready() {
    std::lock_guard lock(keys_->lock);
    if (auto why = keys_->open(true); !why.empty()) return StepOutcome::unavailable(unavailable_text(why));
    return StepOutcome::ok();
}

std::vector<std::uint32_t> X11Desktop::held_modifiers() {
    std::lock_guard lock(keys_->lock);
    std::vector<std::uint32_t> held;
    if (!keys_->open(false).empty()) return held;
    for (KeyCode k : keys_->held_modifier_keys()) held.push_back(static_cast<std::uint32_t>(keys_->keysym_of(k)));
    return held;
}

StepOutcome X11Desktop::send(const std::vector<KeyChord>& chords) {
    std::lock_guard lock(keys_->lock);
    if (auto why = keys_->open(true); !why.empty()) return StepOutcome::unavailable(unavailable_text(why));
    if (auto err = keys_->send(chords); !err.empty()) return StepOutcome::failed(err);
    return StepOutcome::ok();
}

FrontmostOutcome X11Desktop::frontmost() {
    std::lock_guard lock(query_->lock);
    if (auto why = query_->open(false); !why.empty()) return {StepOutcome::unavailable(why), {}};
    return query_->frontmost();
}

bool X11Desktop::watch(std::function<void()> changed) {
    std::lock_guard lock(query_->lock);
    if (!query_->open(false).empty()) return false;
    return query_->watch(std::move(changed));
}

FrontmostOutcome X11Desktop::find(const std::optional<AppRef>& target) {
    std::lock_guard lock(keys_->lock);
    Connection& c = *keys_;
    if (auto why = c.open(false); !why.empty()) return {StepOutcome::unavailable(why), {}};
    const Window w = target ? c.find(*target) : c.active_window();
    if (w == None) return {StepOutcome::failed(target ? "no open window of " + target->name : "no active window"), {}};
    WindowClass wc;
    const bool named = c.window_class(w, wc);
    return {StepOutcome::ok(), AppRef{target ? target->name : named ? wc.app_name() : "", w, named && wc.terminal()}};
}

// Brings the window to the front unless it already has the focus; waits
// until it has (a busy window manager gets a little longer); fails rather
// than let keys go to some other window.
StepOutcome X11Desktop::activate(const AppRef& window, automation::FocusBound bound) {
    std::lock_guard lock(keys_->lock);
    Connection& c = *keys_;
    if (auto why = c.open(false); !why.empty()) return StepOutcome::unavailable(why);
    const Window w = c.find(window);
    if (w == None) return StepOutcome::failed("no open window of " + window.name);
    if (c.has_focus(w)) return StepOutcome::ok();
    c.activate(w);
    const auto deadline = std::chrono::steady_clock::now() + bound.wait + bound.busy_grace;
    while (!c.has_focus(w)) {
        if (std::chrono::steady_clock::now() > deadline) return StepOutcome::failed(window.name + " could not be brought to the front");
        sleep_for(5ms);
    }
    return StepOutcome::ok();
}

long X11Desktop::pid_of(const AppRef& window) {
    std::lock_guard lock(keys_->lock);
    if (!keys_->open(false).empty()) return 0;
    return keys_->window_pid(static_cast<Window>(window.window));
}

bool X11Desktop::follows_clipboard() {
    std::lock_guard lock(keys_->lock);
    return keys_->open(false).empty() && keys_->watch_clipboard();
}

std::uint64_t X11Desktop::clipboard_generation() {
    std::lock_guard lock(keys_->lock);
    if (!keys_->open(false).empty()) return 0;
    return keys_->clipboard_owners();
}

bool X11Desktop::wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) {
    std::lock_guard lock(keys_->lock);
    if (!keys_->open(false).empty()) return false;
    return keys_->wait_for_clipboard_owner(since, bound);
}

bool X11Desktop::primary_has_text() {
    std::lock_guard lock(keys_->lock);
    return keys_->open(false).empty() && keys_->primary_owned();
}

std::optional<bool> X11Desktop::primary_owned_by(const AppRef& window, automation::PrimaryOwner match) {
    std::lock_guard lock(keys_->lock);
    if (!keys_->open(false).empty()) return false;
    return keys_->owns_primary(static_cast<Window>(window.window), match == automation::PrimaryOwner::process);
}

std::optional<std::uint64_t> X11Desktop::primary_generation() {
    std::lock_guard lock(keys_->lock);
    if (!keys_->open(false).empty() || !keys_->watch_primary()) return std::nullopt;
    return keys_->primary_owners();
}

std::optional<std::string> X11Desktop::read_text(automation::SelectionName which, std::chrono::milliseconds bound) {
    return convert_selection(which == automation::SelectionName::primary ? "PRIMARY" : "CLIPBOARD", bound);
}

}  // namespace quillbox::x11
