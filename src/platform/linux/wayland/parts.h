// The parts a Wayland session's automation is put together from. Each part
// has one backend per desktop family (wlroots protocols, the desktop portals,
// a KWin script); the factory picks one of each from what the session offers,
// and WaylandAutomationBackend runs the copy/paste rules over them.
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

namespace quillbox::wl {

// Modifiers then a key, as xkb keysyms (the same values as X keysyms).
struct KeyChord {
    std::vector<std::uint32_t> modifiers;
    std::uint32_t key = 0;
};

// Types keystrokes into whatever window has the keyboard focus.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Sends the chords in order (modifiers down, key down and up, modifiers
    // up). Modifiers the user still holds from the shortcut must not reach the
    // target with them. Unavailable: keystrokes are impossible in this
    // session (detail is the whole message for the user).
    virtual automation::StepOutcome send(const std::vector<KeyChord>& chords) = 0;
};

// Which application is in front, as the compositor tells it.
class ToplevelSource {
public:
    virtual ~ToplevelSource() = default;
    // The application whose window is active: name (app id or window class),
    // `window` a handle this source can activate again, `terminal` from the
    // name (x11::is_terminal_name's list). Failed when no window is active.
    virtual automation::FrontmostOutcome frontmost() = 0;
    // Brings a window of `app` to the front and waits, at most `bound`, until
    // it is active. Failed (detail for the log) when it has no open window.
    virtual automation::StepOutcome activate(const automation::AppRef& app, std::chrono::milliseconds bound) = 0;
    // The process id behind `app`'s window; 0 when the compositor does not say.
    virtual long pid_of(const automation::AppRef& app) = 0;
    // Calls `changed` (on any thread) whenever the active window may have
    // changed. False when this source cannot tell (the core then polls).
    virtual bool watch(std::function<void()> changed) = 0;
};

// The selections as any client sees them, focused or not.
class SelectionWatch {
public:
    virtual ~SelectionWatch() = default;
    // A number that changes whenever the clipboard gets a new owner.
    virtual std::uint64_t clipboard_generation() = 0;
    // Waits, at most `bound`, for the clipboard generation to move past
    // `since`; true when it did.
    virtual bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) = 0;
    // True when PRIMARY offers text now.
    virtual bool primary_has_text() = 0;
};

}  // namespace quillbox::wl
