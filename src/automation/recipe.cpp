#include "automation/recipe.h"

#include <thread>

#include "automation/terminals.h"

namespace quillbox::automation {

namespace {

// X keysyms.
constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kInsert = 0xff63;

const KeyChord kCopy{{kControlL}, 'c'};
const KeyChord kPaste{{kControlL}, 'v'};
// Terminals paste PRIMARY with Shift+Insert, every one of them (xterm, urxvt,
// st, VTE terminals, konsole, alacritty, kitty, foot, wezterm); their Ctrl+V
// is a control character.
const KeyChord kPastePrimary{{kShiftL}, kInsert};
const KeyChord kLineEnd{{kControlL}, 'e'};
const KeyChord kKillLine{{kControlL}, 'u'};

bool ok(const StepOutcome& o) { return o.kind == StepOutcome::Kind::Ok; }

}  // namespace

Recipe::Recipe(std::shared_ptr<KeyInjector> keys, std::shared_ptr<WindowSource> windows,
               std::shared_ptr<SelectionSource> selections, PromptTest at_prompt)
    : keys_(std::move(keys)),
      windows_(std::move(windows)),
      selections_(std::move(selections)),
      at_prompt_(at_prompt ? std::move(at_prompt) : PromptTest(terminal_at_shell_prompt)) {}

FrontmostOutcome Recipe::frontmost_app() {
    if (!windows_) return {StepOutcome::unavailable("the compositor does not tell which window is active"), {}};
    return windows_->frontmost();
}

bool Recipe::watch_frontmost(std::function<void()> changed) { return windows_ && windows_->watch(std::move(changed)); }

FrontmostOutcome Recipe::window_for(const std::optional<AppRef>& target) {
    if (!windows_) return {StepOutcome::ok(), {}};
    FrontmostOutcome found = windows_->find(target);
    // No active window and no target: the keys go wherever the focus is.
    if (!target && !ok(found.status)) return {StepOutcome::ok(), {}};
    return found;
}

FrontmostOutcome Recipe::own_window_for(const std::optional<AppRef>& target) {
    FrontmostOutcome found = window_for(target);
    // A source may find another window of the same application when the
    // remembered one is gone; text is never typed into a window it did not
    // come from.
    if (ok(found.status) && target && target->window != 0 && found.app.window != 0 &&
        found.app.window != target->window) {
        return {StepOutcome::failed("the window of " + target->name + " the text came from is closed"), {}};
    }
    return found;
}

StepOutcome Recipe::focus(const std::optional<AppRef>& target, const AppRef& window, std::chrono::milliseconds bound) {
    if (!target || !windows_) return StepOutcome::ok();
    return windows_->activate(window, {bound, kBusyWindowManagerGrace});
}

StepOutcome Recipe::type(const std::vector<KeyChord>& chords) {
    // The user usually lets go of the shortcut within moments: wait for that
    // first. Whatever is still down then is the injector's to keep off the
    // chords (a release sent through XTest lifts only keys XTest pressed).
    for (int i = 0; i < kHeldModifierPolls && !keys_->held_modifiers().empty(); ++i) {
        std::this_thread::sleep_for(kHeldModifierPoll);
    }
    return keys_->send(chords);
}

CopyOutcome Recipe::copy(const std::optional<AppRef>& target) {
    std::lock_guard steps(steps_);
    if (StepOutcome r = keys_->ready(); !ok(r)) return {r, {}};
    const FrontmostOutcome window = window_for(target);
    if (!ok(window.status)) return {window.status, {}};
    // A terminal shows its selection as PRIMARY and has no copy key that is
    // safe everywhere (xterm reads Ctrl+Shift+C as Ctrl+C): no keystroke, and
    // only a selection of the terminal's own counts.
    if (window.app.terminal && selections_) {
        const std::optional<bool> owned = selections_->primary_owned_by(window.app);
        const bool primary = owned ? *owned : selections_->primary_has_text();
        return {StepOutcome::ok(), primary ? CopyOutcome::Captured::primary : CopyOutcome::Captured::nothing};
    }
    if (StepOutcome o = focus(target, window.app, kCopyFocusBound); !ok(o)) return {o, {}};
    const bool confirmed = selections_ && selections_->follows_clipboard();
    const std::uint64_t before = confirmed ? selections_->clipboard_generation() : 0;
    if (StepOutcome o = type({kCopy}); !ok(o)) return {o, {}};
    if (!confirmed) return {StepOutcome::ok(), CopyOutcome::Captured::unconfirmed};
    // An application with nothing selected ignores Ctrl+C: the owner stays.
    return {StepOutcome::ok(), selections_->wait_clipboard_change(before, kClipboardOwnerBound)
                                   ? CopyOutcome::Captured::clipboard
                                   : CopyOutcome::Captured::nothing};
}

StepOutcome Recipe::paste(const std::optional<AppRef>& target) {
    std::lock_guard steps(steps_);
    if (StepOutcome r = keys_->ready(); !ok(r)) return r;
    const FrontmostOutcome window = own_window_for(target);
    if (!ok(window.status)) return window.status;
    if (StepOutcome o = focus(target, window.app, kPasteFocusBound); !ok(o)) return o;
    return type({window.app.terminal ? kPastePrimary : kPaste});
}

TerminalOutcome Recipe::terminal_replace(const std::optional<AppRef>& target) {
    std::lock_guard steps(steps_);
    if (StepOutcome r = keys_->ready(); !ok(r)) return {r, false};
    if (!windows_) return {StepOutcome::ok(), false};  // no window, no process: left alone
    const FrontmostOutcome window = own_window_for(target);
    if (!ok(window.status)) return {window.status, false};
    // No window in front, no process: left alone.
    const bool known = window.app.window != 0 || !window.app.name.empty();
    if (!at_prompt_(known ? windows_->pid_of(window.app) : 0)) return {StepOutcome::ok(), false};
    if (StepOutcome o = focus(target, window.app, kPasteFocusBound); !ok(o)) return {o, false};
    // At a shell prompt: Ctrl+E Ctrl+U empties the line being edited (the
    // shell keeps it: Ctrl+Y brings it back), Shift+Insert pastes PRIMARY.
    if (StepOutcome o = type({kLineEnd, kKillLine, kPastePrimary}); !ok(o)) return {o, false};
    return {StepOutcome::ok(), true};
}

}  // namespace quillbox::automation
