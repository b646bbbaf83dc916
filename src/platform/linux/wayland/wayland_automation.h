// Desktop automation in a Wayland session, put together from one part of
// each kind (parts.h): keystrokes from a KeyInjector, the application in
// front from a ToplevelSource, the clipboard's changes from a
// SelectionWatch. The rules are the X11 backend's (src/automation/README.md).
// Without a ToplevelSource the target is unknown and the active window gets
// the keys; without a SelectionWatch a copy is unconfirmed and terminals
// cannot be told from other windows.
#pragma once

#include <memory>

#include "automation/automation_core.h"
#include "platform/linux/wayland/parts.h"

namespace quillbox::wl {

class WaylandAutomationBackend final : public automation::AutomationBackend {
public:
    // `keys` is required; `toplevels` and `selections` may be null.
    WaylandAutomationBackend(std::shared_ptr<KeyInjector> keys, std::shared_ptr<ToplevelSource> toplevels,
                             std::shared_ptr<SelectionWatch> selections);

    automation::FrontmostOutcome frontmost_app() override;
    automation::CopyOutcome copy(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome paste(const std::optional<automation::AppRef>& target) override;
    automation::TerminalOutcome terminal_replace(const std::optional<automation::AppRef>& target) override;
    bool watch_frontmost(std::function<void()> changed) override;

private:
    // Brings the target to the front (when known) and answers the window the
    // keys will reach; `failed` set when that is not the target.
    automation::StepOutcome focus(const std::optional<automation::AppRef>& target, std::chrono::milliseconds bound,
                                  std::optional<automation::AppRef>& front);

    std::shared_ptr<KeyInjector> keys_;
    std::shared_ptr<ToplevelSource> toplevels_;
    std::shared_ptr<SelectionWatch> selections_;
};

}  // namespace quillbox::wl
