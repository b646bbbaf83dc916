// The automation backend of a session that offers no way to send keys: every
// step answers with the one message that says why, so a flow ends with it
// instead of doing nothing.
#pragma once

#include <string>
#include <utility>

#include "automation/automation_core.h"

namespace quillbox::automation {

class UnavailableBackend final : public AutomationBackend {
public:
    explicit UnavailableBackend(std::string why) : why_(std::move(why)) {}

    FrontmostOutcome frontmost_app() override { return {StepOutcome::unavailable(why_), {}}; }
    CopyOutcome copy(const std::optional<AppRef>&) override { return {StepOutcome::unavailable(why_), {}}; }
    StepOutcome paste(const std::optional<AppRef>&) override { return StepOutcome::unavailable(why_); }
    TerminalOutcome terminal_replace(const std::optional<AppRef>&) override {
        return {StepOutcome::unavailable(why_), false};
    }

private:
    std::string why_;
};

}  // namespace quillbox::automation
