// Linux backend of desktop automation: the active window and its WM_CLASS
// through Xlib, activation through the window manager, keystrokes through
// XTest. It opens its own X connections; GDK's display stays with the GTK
// main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "automation/automation_core.h"

namespace quillbox::x11 {

// True when a WM_CLASS name or class is a Linux terminal emulator's (whole
// name, any case). Terminals report themselves as such to the page; their
// selection is read from PRIMARY and pasted with Shift+Insert.
bool is_terminal_name(std::string_view wm_class);

// True when every session the terminal process runs is a shell waiting at
// its prompt (read from /proc); false when unknown.
bool terminal_at_shell_prompt(long terminal_pid);

class X11AutomationBackend final : public automation::AutomationBackend {
public:
    X11AutomationBackend();
    ~X11AutomationBackend() override;

    automation::FrontmostOutcome frontmost_app() override;
    // From the X events of the root (_NET_ACTIVE_WINDOW) and of the active
    // window (WM_CLASS, its end), read by a thread blocked on the connection.
    bool watch_frontmost(std::function<void()> changed) override;
    automation::CopyOutcome copy(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome paste(const std::optional<automation::AppRef>& target) override;
    automation::TerminalOutcome terminal_replace(const std::optional<automation::AppRef>& target) override;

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
