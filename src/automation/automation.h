// Desktop automation as the host commands need it. The platform's factory
// picks the backend (on Linux X11, or in a Wayland session the parts of
// wlroots, the portals or KWin; osascript on macOS); tests use a recording fake.
// Every method may block its calling worker thread; none may be called on the
// GTK main thread.
#pragma once

#include <string>

#include "shell/result.h"

namespace quillbox {

// The application keystrokes go to. Whether it is a terminal is decided here,
// once, by the backend from the application's identity.
struct TargetApp {
    std::string name;
    bool terminal = false;
};

// Where a copy left the selected text: on the clipboard (the copy keystroke
// was taken), in the X PRIMARY selection the target owns (no keystroke
// needed), or nowhere (nothing was selected). `none_clipboard_replaced`:
// nothing was selected, but the copy key put something else (the current
// line) on the clipboard, which the user's clipboard must replace again.
enum class Selection { none, clipboard, primary, none_clipboard_replaced };

class DesktopAutomation {
public:
    virtual ~DesktopAutomation() = default;
    // `get_target_app`: the frontmost app, or the remembered one while we are in front.
    virtual Result<TargetApp> get_target_app() = 0;
    // `save_active_app`: the same, with its own error text.
    virtual Result<std::string> save_active_app() = 0;
    // `simulate_copy`: makes the target give up its selection; answers where it is.
    virtual Result<Selection> simulate_copy() = 0;
    virtual Result<void> simulate_paste() = 0;
    // `simulate_terminal_replace`: false when the terminal was left alone
    // (it runs a program, or the backend cannot tell): nothing was sent.
    virtual Result<bool> simulate_terminal_replace() = 0;
    // Starts the app monitor thread the first time; later calls do nothing.
    virtual void start_app_monitor() = 0;
};

class SoundCues {
public:
    virtual ~SoundCues() = default;
    // Plays the cue for soundType ("start", "success", "error", anything else).
    // Returns at once and never fails.
    virtual void play(const std::string& sound_type) = 0;
};

}  // namespace quillbox
