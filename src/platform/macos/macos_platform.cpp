// macOS choice of backends (compiled on Apple platforms only).
#include "keyboard/platform_backend.h"
#include "platform/macos/osascript_automation.h"

namespace quillbox::keyboard {

std::shared_ptr<AutomationBackend> make_platform_automation_backend() {
    return std::make_shared<macos::OsascriptBackend>();
}

std::unique_ptr<SoundCues> make_platform_sound_cues() { return std::make_unique<macos::OsascriptSoundCues>(); }

}  // namespace quillbox::keyboard
