// macOS backend: every step is one short `osascript` run.
#pragma once

#include <string_view>

#include "automation/automation.h"
#include "automation/automation_core.h"

namespace quillbox::macos {

// True when an application name contains one of the words that mark a
// terminal on macOS (any case): terminal, iterm, alacritty, kitty, warp, ...
bool is_terminal_app_name(std::string_view app_name);

class OsascriptBackend final : public automation::AutomationBackend {
public:
    automation::FrontmostOutcome frontmost_app() override;
    automation::CopyOutcome copy(const std::optional<automation::AppRef>& target) override;
    automation::StepOutcome paste(const std::optional<automation::AppRef>& target) override;
    automation::TerminalOutcome terminal_replace(const std::optional<automation::AppRef>& target) override;
};

// Plays the system sounds through `afplay`, started by a spawned script.
class OsascriptSoundCues final : public SoundCues {
public:
    void play(const std::string& sound_type) override;
};

}  // namespace quillbox::macos
