// macOS backend: every step is one short `osascript` run.
#pragma once

#include "keyboard/automation.h"
#include "keyboard/automation_core.h"

namespace quillbox::macos {

class OsascriptBackend final : public keyboard::AutomationBackend {
public:
    keyboard::FrontmostOutcome frontmost_app() override;
    keyboard::StepOutcome copy(const std::optional<keyboard::AppRef>& target) override;
    keyboard::StepOutcome paste(const std::optional<keyboard::AppRef>& target) override;
    keyboard::StepOutcome terminal_replace() override;
};

// Plays the system sounds through `afplay`, started by a spawned script.
class OsascriptSoundCues final : public SoundCues {
public:
    void play(const std::string& sound_type) override;
};

}  // namespace quillbox::macos
