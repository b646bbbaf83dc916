// Hooks each platform's backend files define; CMake compiles exactly one
// platform's set, so nothing here needs a platform test.
#pragma once

#include <memory>

#include "keyboard/automation.h"
#include "keyboard/automation_core.h"

namespace quillbox::keyboard {

std::shared_ptr<AutomationBackend> make_platform_automation_backend();
std::unique_ptr<SoundCues> make_platform_sound_cues();

}  // namespace quillbox::keyboard
