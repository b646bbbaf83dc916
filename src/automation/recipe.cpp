#include "automation/recipe.h"

#include <thread>

#include "automation/app_recipes.h"
#include "automation/terminals.h"

namespace quillbox::automation {

namespace {

// X keysyms.
constexpr std::uint32_t kControlL = 0xffe3;

// How long each selection may take to answer when a copy is checked against PRIMARY.
constexpr std::chrono::milliseconds kSelectionReadBound{250};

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
    FrontmostOutcome front = windows_->frontmost();
    // The monitor asks after every change of the window in front: each
    // answer begins a turn, with PRIMARY's generation at its start.
    if (selections_ && ok(front.status)) {
        if (const auto generation = selections_->primary_generation()) provenance_.front(front.app.window, *generation);
    }
    return front;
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

bool Recipe::terminal_selection(const AppRef& window, const AppRecipe& app) {
    const std::optional<bool> owned = selections_->primary_owned_by(window, app.primary_owner);
    if (owned ? !*owned : !selections_->primary_has_text()) return false;
    // Where PRIMARY and the windows are followed, only a PRIMARY set during
    // the terminal's latest turn in front is its selection: not one made in
    // another window (Wayland does not say who set it), nor one left from
    // before the user went elsewhere and came back.
    if (!windows_ || window.window == 0) return true;
    const std::optional<std::uint64_t> generation = selections_->primary_generation();
    return !generation || provenance_.made_in(window.window, *generation);
}

bool Recipe::copy_is_selection(const AppRef& window, const AppRecipe& app) {
    const std::optional<bool> owned = selections_->primary_owned_by(window, app.primary_owner);
    if (owned && !*owned) return false;
    const auto copied = selections_->read_text(SelectionName::clipboard, kSelectionReadBound);
    const auto primary = selections_->read_text(SelectionName::primary, kSelectionReadBound);
    return copied && primary && !copied->empty() && *copied == *primary;
}

CopyOutcome Recipe::copy(const std::optional<AppRef>& target) {
    std::lock_guard steps(steps_);
    if (StepOutcome r = keys_->ready(); !ok(r)) return {r, {}};
    const FrontmostOutcome window = window_for(target);
    if (!ok(window.status)) return {window.status, {}};
    const AppRecipe& app = recipe_for(window.app.name, window.app.terminal);
    // A terminal shows its selection as PRIMARY and has no copy key that is
    // safe everywhere (xterm reads Ctrl+Shift+C as Ctrl+C): no keystroke, and
    // only a selection of the terminal's own counts.
    if (window.app.terminal && selections_) {
        return {StepOutcome::ok(),
                terminal_selection(window.app, app) ? CopyOutcome::Captured::primary : CopyOutcome::Captured::nothing};
    }
    // An application whose copy key copies without a selection: no PRIMARY
    // of its own, nothing selected; no key is needed to know that.
    if (app.copy_needs_primary && selections_) {
        const std::optional<bool> owned = selections_->primary_owned_by(window.app, app.primary_owner);
        if (owned && !*owned) return {StepOutcome::ok(), CopyOutcome::Captured::nothing};
    }
    if (StepOutcome o = focus(target, window.app, kCopyFocusBound); !ok(o)) return {o, {}};
    const bool confirmed = selections_ && selections_->follows_clipboard();
    const std::uint64_t before = confirmed ? selections_->clipboard_generation() : 0;
    if (StepOutcome o = type({app.copy}); !ok(o)) return {o, {}};
    if (!confirmed) return {StepOutcome::ok(), CopyOutcome::Captured::unconfirmed};
    // An application with nothing selected ignores Ctrl+C: the owner stays.
    if (!selections_->wait_clipboard_change(before, kClipboardOwnerBound)) return {StepOutcome::ok(), CopyOutcome::Captured::nothing};
    // The current line or an old region copied: the clipboard changed, but
    // nothing was selected.
    if (app.copy_needs_primary && !copy_is_selection(window.app, app)) {
        return {StepOutcome::ok(), CopyOutcome::Captured::not_selection};
    }
    return {StepOutcome::ok(), CopyOutcome::Captured::clipboard};
}

StepOutcome Recipe::paste(const std::optional<AppRef>& target) {
    std::lock_guard steps(steps_);
    if (StepOutcome r = keys_->ready(); !ok(r)) return r;
    const FrontmostOutcome window = own_window_for(target);
    if (!ok(window.status)) return window.status;
    if (StepOutcome o = focus(target, window.app, kPasteFocusBound); !ok(o)) return o;
    const AppRecipe& app = recipe_for(window.app.name, window.app.terminal);
    return type(window.app.terminal ? std::vector<KeyChord>{app.terminal_paste} : app.paste);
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
    // shell keeps it: Ctrl+Y brings it back), then the terminal's paste key.
    const AppRecipe& app = recipe_for(window.app.name, true);
    if (StepOutcome o = type({kLineEnd, kKillLine, app.terminal_paste}); !ok(o)) return {o, false};
    return {StepOutcome::ok(), true};
}

}  // namespace quillbox::automation
