#include "platform/linux/x11/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "services/accelerator.h"

namespace quillbox {
namespace {

// Modifier states the user may have on (CapsLock, NumLock) must not stop a grab
// from firing: each combination is grabbed once per lock variant.
unsigned lock_variants(unsigned numlock, int i) {
    const unsigned v[4] = {0, LockMask, numlock, LockMask | numlock};
    return v[i];
}

constexpr unsigned kRelevantMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

Display* gdk_xdisplay() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(d);
}

KeySym keysym_for(const std::string& key) {
    if (key.size() == 1) {
        unsigned char c = static_cast<unsigned char>(key[0]);
        if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
        return c;  // digits and ASCII punctuation share their Latin-1 keysym value
    }
    if (key[0] == 'F' && key.size() <= 3) return XK_F1 + (std::stoi(key.substr(1)) - 1);
    static const std::pair<const char*, KeySym> names[] = {
        {"Space", XK_space},     {"Enter", XK_Return},      {"Tab", XK_Tab},         {"Escape", XK_Escape},
        {"Backspace", XK_BackSpace}, {"Delete", XK_Delete}, {"Insert", XK_Insert},   {"Home", XK_Home},
        {"End", XK_End},         {"PageUp", XK_Page_Up},    {"PageDown", XK_Page_Down}, {"Up", XK_Up},
        {"Down", XK_Down},       {"Left", XK_Left},         {"Right", XK_Right},
    };
    for (const auto& [name, sym] : names)
        if (key == name) return sym;
    return NoSymbol;
}

unsigned find_numlock_mask(Display* dpy) {
    unsigned mask = 0;
    KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (map && numlock) {
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == numlock) mask = 1u << m;
    }
    if (map) XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    XEvent* ev = static_cast<XEvent*>(xevent);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    bool repeat = false;
    if (ev->type == KeyRelease) {
        // Without detectable auto-repeat a held key sends release+press pairs
        // with one timestamp; such a release is not the real one.
        Display* dpy = ev->xkey.display;
        if (XEventsQueued(dpy, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(dpy, &next);
            repeat = next.type == KeyPress && next.xkey.keycode == ev->xkey.keycode && next.xkey.time == ev->xkey.time;
        }
    }
    self->on_key(ev->type == KeyPress, ev->xkey.keycode, ev->xkey.state, repeat, ev->xkey.time);
    return GDK_FILTER_CONTINUE;
}

gboolean poll_tick(gpointer data) {
    return static_cast<X11GlobalShortcuts*>(data)->poll_released() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(MainThread& main) : main_(main) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    main_.call([this] {
        if (poll_source_) g_source_remove(poll_source_);
        poll_source_ = 0;
        if (!ready_) return;
        for (const Grab& g : grabs_) ungrab(g);
        grabs_.clear();
        gdk_window_remove_filter(gdk_get_default_root_window(), key_filter, this);
        if (Display* dpy = gdk_xdisplay()) XFlush(dpy);
    });
}

Result<void> X11GlobalShortcuts::ensure_ready() {
    if (ready_) return {};
    Display* dpy = gdk_xdisplay();
    if (!dpy) return make_error("Global shortcuts need an X11 display");
    numlock_mask_ = find_numlock_mask(dpy);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    gdk_window_add_filter(gdk_get_default_root_window(), key_filter, this);
    ready_ = true;
    return {};
}

Result<X11GlobalShortcuts::Grab> X11GlobalShortcuts::resolve(const std::string& accelerator) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    const Accelerator& acc = parsed.value();
    if (auto global = check_global_shortcut(accelerator, acc); !global) return global.error();
    KeySym sym = keysym_for(acc.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(gdk_xdisplay(), sym);
    if (!code) return make_error("Invalid accelerator \"" + accelerator + "\": the key " + acc.key + " is not on this keyboard");
    Grab g;
    g.text = accelerator;
    g.keycode = code;
    if (acc.modifiers & kModControl) g.mods |= ControlMask;
    if (acc.modifiers & kModAlt) g.mods |= Mod1Mask;
    if (acc.modifiers & kModShift) g.mods |= ShiftMask;
    if (acc.modifiers & kModSuper) g.mods |= Mod4Mask;
    return g;
}

void X11GlobalShortcuts::ungrab(const Grab& g) {
    GdkDisplay* display = gdk_display_get_default();
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(dpy);
    gdk_x11_display_error_trap_push(display);
    for (int i = 0; i < 4; ++i) XUngrabKey(dpy, g.keycode, g.mods | lock_variants(numlock_mask_, i), root);
    gdk_x11_display_error_trap_pop_ignored(display);
}

std::vector<X11GlobalShortcuts::Grab>::iterator X11GlobalShortcuts::find_grab(const Grab& combination) {
    return std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
        return g.keycode == combination.keycode && g.mods == combination.mods;
    });
}

Result<X11GlobalShortcuts::Grab> X11GlobalShortcuts::prepare(const std::string& accelerator) {
    return ensure_ready().and_then([&] { return resolve(accelerator); });
}

Result<void> X11GlobalShortcuts::grab(const Grab& g, const std::string& accelerator) {
    GdkDisplay* display = gdk_display_get_default();
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(dpy);
    // A scoped error trap: BadAccess means another client holds the combination.
    gdk_x11_display_error_trap_push(display);
    for (int i = 0; i < 4; ++i)
        XGrabKey(dpy, g.keycode, g.mods | lock_variants(numlock_mask_, i), root, False, GrabModeAsync, GrabModeAsync);
    const gint err = gdk_x11_display_error_trap_pop(display);
    if (!err) return {};
    ungrab(g);
    return err == BadAccess
               ? make_error("Shortcut " + accelerator + " is already in use by another application", ErrorKind::in_use)
               : make_error("Cannot register shortcut " + accelerator + ": X error " + std::to_string(err));
}

Result<void> X11GlobalShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener listener) {
    return main_.call([&]() -> Result<void> {
        auto resolved = prepare(accelerator);
        if (!resolved) return resolved.error();
        Grab g = std::move(resolved).value();
        if (auto it = find_grab(g); it != grabs_.end()) {
            if (it->internal) {
                // The cancel key is held only while a flow runs; a page's own
                // Escape registration takes it over for good.
                it->internal = false;
                cancel_pressed_ = nullptr;
            }
            it->owners.add(accelerator, std::move(listener));
            return {};
        }
        if (auto grabbed = grab(g, accelerator); !grabbed) return grabbed.error();
        g.owners.add(accelerator, std::move(listener));
        grabs_.push_back(std::move(g));
        return {};
    });
}

Result<void> X11GlobalShortcuts::unregister(const std::string& accelerator) {
    return main_.call([&] {
        return prepare(accelerator).transform([&](const Grab& combination) {
            auto it = find_grab(combination);
            if (it == grabs_.end() || it->internal) return;
            if (!it->owners.remove(accelerator)) return;
            ungrab(*it);
            grabs_.erase(it);
            XFlush(gdk_xdisplay());
        });
    });
}

Result<void> X11GlobalShortcuts::unregister_all() {
    main_.call([&] {
        if (!ready_) return;
        // The cancel key is not the pages' to give back.
        for (auto it = grabs_.begin(); it != grabs_.end();) {
            if (it->internal) {
                ++it;
                continue;
            }
            ungrab(*it);
            it = grabs_.erase(it);
        }
        XFlush(gdk_xdisplay());
    });
    return {};
}

Result<bool> X11GlobalShortcuts::is_registered(const std::string& accelerator) {
    return main_.call([&] {
        return prepare(accelerator).transform([&](const Grab& grab) {
            auto it = find_grab(grab);
            return it != grabs_.end() && !it->internal;
        });
    });
}

Result<void> X11GlobalShortcuts::hold_cancel_key(std::function<void()> pressed) {
    return main_.call([&]() -> Result<void> {
        if (auto ready = ensure_ready(); !ready) return ready.error();
        Display* dpy = gdk_xdisplay();
        Grab g;
        g.text = "Escape";
        g.keycode = XKeysymToKeycode(dpy, XK_Escape);
        g.internal = true;
        if (!g.keycode) return make_error("The Escape key is not on this keyboard");
        if (auto it = find_grab(g); it != grabs_.end()) {
            // Held already, or registered by a page (whose events then carry on as before).
            if (it->internal) cancel_pressed_ = std::move(pressed);
            return {};
        }
        if (auto grabbed = grab(g, "Escape"); !grabbed) return grabbed.error();
        cancel_pressed_ = std::move(pressed);
        grabs_.push_back(std::move(g));
        XFlush(dpy);
        return {};
    });
}

void X11GlobalShortcuts::release_cancel_key() {
    main_.call([&] {
        auto it = std::find_if(grabs_.begin(), grabs_.end(), [](const Grab& g) { return g.internal; });
        cancel_pressed_ = nullptr;
        if (it == grabs_.end()) return;
        ungrab(*it);
        grabs_.erase(it);
        XFlush(gdk_xdisplay());
    });
}

void X11GlobalShortcuts::on_key(bool press, unsigned keycode, unsigned state, bool is_repeat, unsigned long time) {
    struct Event {
        ShortcutListener listener;
        std::string text;
        ShortcutState state;
    };
    std::vector<Event> fire;
    bool cancel = false;
    for (Grab& g : grabs_) {
        if (g.keycode != keycode) continue;
        if (press) {
            if ((state & kRelevantMods) != g.mods) continue;
            // The passive grab turned into an active keyboard grab; give the
            // keyboard back at once so keys synthesized next reach the target.
            if (Display* dpy = gdk_xdisplay()) {
                XUngrabKeyboard(dpy, CurrentTime);
                XFlush(dpy);
            }
            if (!g.key.press(time)) continue;  // auto-repeat
            if (g.internal) cancel = true;
            for (auto& [listener, text] : g.owners.listeners()) fire.push_back({listener, text, ShortcutState::Pressed});
            if (!poll_source_) poll_source_ = g_timeout_add(20, poll_tick, this);
        } else if (!is_repeat && g.key.release(time)) {
            for (auto& [listener, text] : g.owners.listeners()) fire.push_back({listener, text, ShortcutState::Released});
        }
    }
    // Listeners may register or unregister; call them after the loop.
    std::function<void()> cancel_pressed = cancel ? cancel_pressed_ : nullptr;
    for (const Event& e : fire)
        if (e.listener) e.listener(e.text, e.state);
    if (cancel_pressed) cancel_pressed();
}

// After XUngrabKeyboard the release goes to the focused window, not to us:
// watch the key state until the key is up.
bool X11GlobalShortcuts::poll_released() {
    Display* dpy = gdk_xdisplay();
    if (!dpy) {
        poll_source_ = 0;
        return false;
    }
    char keys[32];
    XQueryKeymap(dpy, keys);
    std::vector<std::pair<ShortcutListener, std::string>> fire;
    bool any_down = false;
    for (Grab& g : grabs_) {
        if (!g.key.down()) continue;
        if (keys[g.keycode / 8] & (1 << (g.keycode % 8))) {
            any_down = true;
            continue;
        }
        if (!g.key.lifted()) continue;
        for (auto& owner : g.owners.listeners()) fire.push_back(std::move(owner));
    }
    if (!any_down) poll_source_ = 0;
    for (auto& [listener, text] : fire)
        if (listener) listener(text, ShortcutState::Released);
    return any_down;
}

}  // namespace quillbox
