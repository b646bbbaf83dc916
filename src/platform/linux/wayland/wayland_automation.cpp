#include "platform/linux/wayland/wayland_automation.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/x11_automation.h"

namespace quillbox::wl {

using automation::AppRef;
using automation::CopyOutcome;
using automation::FrontmostOutcome;
using automation::StepOutcome;
using automation::TerminalOutcome;
using namespace std::chrono_literals;

namespace {

// The same bounds as on X11: the target taking the focus, and the target
// taking the copy keystroke (the clipboard's new owner).
constexpr auto kCopyFocusBound = 200ms;
constexpr auto kPasteFocusBound = 150ms;
constexpr auto kClipboardOwnerBound = 350ms;

const KeyChord kCopy{{XKB_KEY_Control_L}, XKB_KEY_c};
const KeyChord kPaste{{XKB_KEY_Control_L}, XKB_KEY_v};
const KeyChord kPastePrimary{{XKB_KEY_Shift_L}, XKB_KEY_Insert};
const KeyChord kLineEnd{{XKB_KEY_Control_L}, XKB_KEY_e};
const KeyChord kKillLine{{XKB_KEY_Control_L}, XKB_KEY_u};

}  // namespace

WaylandAutomationBackend::WaylandAutomationBackend(std::shared_ptr<KeyInjector> keys,
                                                   std::shared_ptr<ToplevelSource> toplevels,
                                                   std::shared_ptr<SelectionWatch> selections)
    : keys_(std::move(keys)), toplevels_(std::move(toplevels)), selections_(std::move(selections)) {}

FrontmostOutcome WaylandAutomationBackend::frontmost_app() {
    if (!toplevels_) return {StepOutcome::unavailable("the compositor does not tell which window is active"), {}};
    return toplevels_->frontmost();
}

bool WaylandAutomationBackend::watch_frontmost(std::function<void()> changed) {
    return toplevels_ && toplevels_->watch(std::move(changed));
}

StepOutcome WaylandAutomationBackend::focus(const std::optional<AppRef>& target, std::chrono::milliseconds bound,
                                            std::optional<AppRef>& front) {
    front.reset();
    if (!toplevels_) return StepOutcome::ok();  // the active window, whichever it is
    if (target) {
        if (StepOutcome o = toplevels_->activate(*target, bound); o.kind != StepOutcome::Kind::Ok) return o;
        front = target;
        return StepOutcome::ok();
    }
    FrontmostOutcome now = toplevels_->frontmost();
    if (now.status.kind == StepOutcome::Kind::Ok) front = now.app;
    return StepOutcome::ok();
}

CopyOutcome WaylandAutomationBackend::copy(const std::optional<AppRef>& target) {
    std::optional<AppRef> front;
    if (StepOutcome o = focus(target, kCopyFocusBound, front); o.kind != StepOutcome::Kind::Ok) return {o, {}};
    // A terminal shows its selection as PRIMARY and has no copy key that is
    // safe everywhere: no keystroke.
    if (front && front->terminal && selections_) {
        return {StepOutcome::ok(), selections_->primary_has_text() ? CopyOutcome::Captured::primary
                                                                   : CopyOutcome::Captured::nothing};
    }
    const std::uint64_t before = selections_ ? selections_->clipboard_generation() : 0;
    if (StepOutcome o = keys_->send({kCopy}); o.kind != StepOutcome::Kind::Ok) return {o, {}};
    if (!selections_) return {StepOutcome::ok(), CopyOutcome::Captured::unconfirmed};
    // An application with nothing selected ignores Ctrl+C: the owner stays.
    return {StepOutcome::ok(), selections_->wait_clipboard_change(before, kClipboardOwnerBound)
                                   ? CopyOutcome::Captured::clipboard
                                   : CopyOutcome::Captured::nothing};
}

StepOutcome WaylandAutomationBackend::paste(const std::optional<AppRef>& target) {
    std::optional<AppRef> front;
    if (StepOutcome o = focus(target, kPasteFocusBound, front); o.kind != StepOutcome::Kind::Ok) return o;
    // Terminals paste PRIMARY with Shift+Insert; their Ctrl+V is a control character.
    return keys_->send({front && front->terminal ? kPastePrimary : kPaste});
}

TerminalOutcome WaylandAutomationBackend::terminal_replace(const std::optional<AppRef>& target) {
    if (!toplevels_) return {StepOutcome::ok(), false};  // no window, no process: left alone
    std::optional<AppRef> app = target;
    if (!app) {
        FrontmostOutcome now = toplevels_->frontmost();
        if (now.status.kind != StepOutcome::Kind::Ok) return {now.status, false};
        app = now.app;
    }
    if (!x11::terminal_at_shell_prompt(toplevels_->pid_of(*app))) return {StepOutcome::ok(), false};
    std::optional<AppRef> front;
    if (StepOutcome o = focus(target, kPasteFocusBound, front); o.kind != StepOutcome::Kind::Ok) return {o, false};
    // At a shell prompt: Ctrl+E Ctrl+U empties the line being edited (the
    // shell keeps it: Ctrl+Y brings it back), Shift+Insert pastes PRIMARY.
    if (StepOutcome o = keys_->send({kLineEnd, kKillLine, kPastePrimary}); o.kind != StepOutcome::Kind::Ok) {
        return {o, false};
    }
    return {StepOutcome::ok(), true};
}

}  // namespace quillbox::wl
