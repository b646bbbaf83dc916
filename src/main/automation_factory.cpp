#include "main/automation_factory.h"

#include "keyboard/automation_core.h"
#include "keyboard/platform_backend.h"

namespace quillbox {

std::unique_ptr<DesktopAutomation> make_desktop_automation() {
    return std::make_unique<keyboard::AutomationCore>(keyboard::make_platform_automation_backend());
}

std::unique_ptr<SoundCues> make_sound_cues() { return keyboard::make_platform_sound_cues(); }

}  // namespace quillbox
