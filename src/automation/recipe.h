// Copy, paste and terminal replace, written once for every desktop session:
// the rules of src/automation/README.md over one part of each kind
// (parts.h). The factory of each platform builds it from the parts the
// session offers.
// Without a WindowSource the target is unknown (the active window gets the
// keys, terminals are never replaced); without a SelectionSource a copy is
// unconfirmed and terminals cannot be told from other windows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "automation/automation_core.h"
#include "automation/parts.h"
#include "automation/primary_provenance.h"

namespace quillbox::automation {

struct AppRecipe;

// Upper bounds of the steps that wait for an event (each ends as soon as its
// event arrives): the target taking the focus, and the target taking the
// copy keystroke (the clipboard's new owner). A busy window manager gets a
// little longer to activate a window. The owner's bound is what "nothing
// selected" costs; it is long because a slow application (a loaded machine,
// a large office suite, a remote X client) takes the clipboard late, and a
// copy that does arrive ends the wait at once.
inline constexpr std::chrono::milliseconds kCopyFocusBound{200};
inline constexpr std::chrono::milliseconds kPasteFocusBound{150};
inline constexpr std::chrono::milliseconds kBusyWindowManagerGrace{1000};
inline constexpr std::chrono::milliseconds kClipboardOwnerBound{1500};
// How long the keys wait for the user to let go of the shortcut's
// modifiers, and how often they look.
inline constexpr std::chrono::milliseconds kHeldModifierPoll{20};
inline constexpr int kHeldModifierPolls = 15;

class Recipe final : public AutomationBackend {
public:
    // Whether the terminal process `pid` shows a shell prompt (terminals.h).
    using PromptTest = std::function<bool(long pid)>;

    // `keys` is required; `windows` and `selections` may be null.
    Recipe(std::shared_ptr<KeyInjector> keys, std::shared_ptr<WindowSource> windows,
           std::shared_ptr<SelectionSource> selections, PromptTest at_prompt = {});

    FrontmostOutcome frontmost_app() override;
    bool watch_frontmost(std::function<void()> changed) override;
    CopyOutcome copy(const std::optional<AppRef>& target) override;
    StepOutcome paste(const std::optional<AppRef>& target) override;
    TerminalOutcome terminal_replace(const std::optional<AppRef>& target) override;

private:
    // The window the keys are for (an empty AppRef when no source tells).
    FrontmostOutcome window_for(const std::optional<AppRef>& target);
    // The same, for the keys that write: only the target's own window, never
    // another window of its application (failed when that window is closed).
    FrontmostOutcome own_window_for(const std::optional<AppRef>& target);
    // Brings the target's window to the front; without a target the keys go
    // to the active window as it is.
    StepOutcome focus(const std::optional<AppRef>& target, const AppRef& window, std::chrono::milliseconds bound);
    // The held-modifier guard, then the keys.
    StepOutcome type(const std::vector<KeyChord>& chords);
    // Whether PRIMARY is the terminal `window`'s own selection.
    bool terminal_selection(const AppRef& window, const AppRecipe& app);
    // Whether what the copy key put on the clipboard is the selection: the
    // target's PRIMARY holds the same text.
    bool copy_is_selection(const AppRef& window, const AppRecipe& app);

    std::shared_ptr<KeyInjector> keys_;
    std::shared_ptr<WindowSource> windows_;
    std::shared_ptr<SelectionSource> selections_;
    PromptTest at_prompt_;
    PrimaryProvenance provenance_;
    // One step at a time: a copy waiting for its clipboard owner must not see
    // the keys of another flow's paste.
    std::mutex steps_;
};

}  // namespace quillbox::automation
