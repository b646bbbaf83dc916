// The parts of desktop automation in an X11 session: the active window and
// its WM_CLASS through Xlib (EWMH), activation through the window manager,
// keystrokes through XTest, the CLIPBOARD's owner watched with XFixes and
// PRIMARY's owner. One object supplies all three parts (they share the X
// connection the keys go through); automation::Recipe runs the rules over
// them. It opens its own X connections; GDK's display stays with the GTK
// main thread.
#pragma once

#include <functional>
#include <memory>

#include "automation/parts.h"

namespace quillbox::x11 {

class X11Desktop final : public automation::KeyInjector,
                         public automation::WindowSource,
                         public automation::SelectionSource {
public:
    X11Desktop();
    ~X11Desktop() override;

    // Keys: unavailable without a display or without XTEST. The user's
    // modifiers still down at `send` are lifted for the chords and pressed
    // again after them.
    automation::StepOutcome ready() override;
    std::vector<std::uint32_t> held_modifiers() override;
    automation::StepOutcome send(const std::vector<automation::KeyChord>& chords) override;

    // Windows: `frontmost` and `watch` from the X events of the root
    // (_NET_ACTIVE_WINDOW) and of the active window (WM_CLASS, its end), read
    // by a thread blocked on the connection. A target is found again by its
    // window while that still shows the same application, else by the
    // topmost window of that application. `activate` gives a busy window
    // manager its grace. Terminals by whole WM_CLASS instance or class.
    automation::FrontmostOutcome frontmost() override;
    bool watch(std::function<void()> changed) override;
    automation::FrontmostOutcome find(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome activate(const automation::AppRef& window, automation::FocusBound bound) override;
    long pid_of(const automation::AppRef& window) override;  // _NET_WM_PID

    // Selections: CLIPBOARD's and PRIMARY's new owners through XFixes (not
    // followed without it); PRIMARY counts for a window only when its owner
    // is the window's X client, or with `process` a client of the window's
    // process (X-Resource); the text read on a connection of its own.
    bool follows_clipboard() override;
    std::uint64_t clipboard_generation() override;
    bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) override;
    bool primary_has_text() override;
    std::optional<bool> primary_owned_by(const automation::AppRef& window, automation::PrimaryOwner match) override;
    std::optional<std::uint64_t> primary_generation() override;
    std::optional<std::string> read_text(automation::SelectionName which, std::chrono::milliseconds bound) override;

    class Connection;

private:
    // Frontmost queries run on their own connection, so a copy sleeping
    // between its keystrokes never holds up the monitor (and the other way
    // round). That connection also keeps the last answer and watches the root
    // and the active window for the events that make it stale.
    std::unique_ptr<Connection> query_;
    std::unique_ptr<Connection> keys_;
};

}  // namespace quillbox::x11
