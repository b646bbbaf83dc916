// Desktop automation and sound cues for this platform.
#pragma once

#include <memory>

#include "keyboard/automation.h"

namespace quillbox {

std::unique_ptr<DesktopAutomation> make_desktop_automation();
std::unique_ptr<SoundCues> make_sound_cues();

}  // namespace quillbox
