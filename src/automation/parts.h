// The parts the automation recipe (recipe.h) runs over. Each desktop family
// supplies one of each kind (X11; wlroots protocols; the desktop portals; a
// KWin script); the platform's factory picks them from what the session
// offers. Where two families behave differently, the part says so through
// what it answers, so the recipe never asks which session it is in.
// Every method may block its calling worker thread; none may be called on the
// GTK main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/automation_core.h"

namespace quillbox::automation {

// Modifiers then a key, as X keysyms (xkb keysyms have the same values).
struct KeyChord {
    std::vector<std::uint32_t> modifiers;
    std::uint32_t key = 0;
};

// Types keystrokes into whatever window has the keyboard focus.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Unavailable (detail: the whole message for the user) when this session
    // cannot take keys at all, checked before any window is looked at. An
    // injector that learns it only from its first key (a portal session the
    // desktop may refuse) answers ok here and tells it from `send`.
    virtual StepOutcome ready() { return StepOutcome::ok(); }
    // The modifier keysyms the user still holds and that would join our keys
    // (the rest of the shortcut). Empty where our keys have a modifier state
    // of their own or the injector cannot see the user's keys.
    virtual std::vector<std::uint32_t> held_modifiers() { return {}; }
    // Sends the chords in order (modifiers down, key down and up, modifiers
    // up). Modifiers still held when it is called must not reach the target
    // with them: the injector lifts them for the chords or keeps its own
    // state apart. Unavailable: keystrokes are impossible in this session.
    virtual StepOutcome send(const std::vector<KeyChord>& chords) = 0;
};

// How long an activation may take: `wait` for the window to take the focus,
// plus `busy_grace` where the window manager answers activation requests
// when it gets to them (X11, wlroots compositors); a source that hears the
// answer at once (the KWin script) waits `wait` only.
struct FocusBound {
    std::chrono::milliseconds wait{0};
    std::chrono::milliseconds busy_grace{0};
};

// The windows: which one is in front, finding one again, bringing it to the
// front, and the process behind it.
class WindowSource {
public:
    virtual ~WindowSource() = default;
    // The application whose window is active: name (WM_CLASS class, app id),
    // `window` a handle this source can find again, `terminal` from the
    // terminal list (terminals.h). Failed when no window is active.
    virtual FrontmostOutcome frontmost() = 0;
    // Calls `changed` (on any thread) whenever the active window may have
    // changed. False when this source cannot tell (the core then polls).
    virtual bool watch(std::function<void()> changed) = 0;
    // The window the keys are meant for, as it is now (its handle and
    // terminal verdict): `target`'s (failed "no open window of <name>", or
    // the source's own words, when it has none), else the active window.
    virtual FrontmostOutcome find(const std::optional<AppRef>& target) = 0;
    // Brings `window` (an answer of `find`) to the front unless it already
    // has the focus, and waits within `bound` until it has. Failed (detail
    // for the log) when it cannot; keys must then not be sent.
    virtual StepOutcome activate(const AppRef& window, FocusBound bound) = 0;
    // The process that shows `window`; 0 when unknown.
    virtual long pid_of(const AppRef& window) = 0;
};

// Which client's PRIMARY counts as a window's own: the client that made the
// window (window ids carry its bits), or any client of the same process (an
// application that owns its selections through a connection of their own).
enum class PrimaryOwner { client, process };

enum class SelectionName { clipboard, primary };

// The selections as any client sees them, focused or not.
class SelectionSource {
public:
    virtual ~SelectionSource() = default;
    // False when this source cannot see the clipboard change owner (an X
    // server without XFIXES): a copy is then unconfirmed.
    virtual bool follows_clipboard() { return true; }
    // A number that changes whenever the clipboard gets a new owner.
    virtual std::uint64_t clipboard_generation() = 0;
    // Waits, at most `bound`, for the clipboard generation to move past
    // `since`; true when it did.
    virtual bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) = 0;
    // True when PRIMARY offers text now.
    virtual bool primary_has_text() = 0;
    // Whether PRIMARY belongs to `window`'s application (X11: its owner is
    // the window's client, or with `process` a client of the window's
    // process). Empty where the session does not say who owns a selection
    // (Wayland): PRIMARY then counts when it offers text.
    virtual std::optional<bool> primary_owned_by(const AppRef& window, PrimaryOwner match) {
        (void)window;
        (void)match;
        return std::nullopt;
    }
    // A number that changes whenever another client sets PRIMARY (this app's
    // own writes aside where the session tells them apart); empty when this
    // source does not follow PRIMARY.
    virtual std::optional<std::uint64_t> primary_generation() { return std::nullopt; }
    // The selection's text, read within `bound`; empty when it has no owner,
    // no text, or did not answer.
    virtual std::optional<std::string> read_text(SelectionName which, std::chrono::milliseconds bound) {
        (void)which;
        (void)bound;
        return std::nullopt;
    }
};

}  // namespace quillbox::automation
