// macOS backend: every step is one short `osascript` run.
#pragma once

#include "automation/automation.h"
#include "automation/automation_core.h"

namespace quillbox::macos {

class OsascriptBackend final : public automation::AutomationBackend {
public:
    automation::FrontmostOutcome frontmost_app() override;
    automation::StepOutcome copy(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome paste(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome terminal_replace() override;
};

// Plays the system sounds through `afplay`, started by a spawned script.
class OsascriptSoundCues final : public SoundCues {
public:
    void play(const std::string& sound_type) override;
};

}  // namespace quillbox::macos
