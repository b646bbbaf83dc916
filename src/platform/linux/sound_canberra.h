// Sound cues on Linux: freedesktop sound-theme events through libcanberra.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/automation.h"

namespace quillbox::sound {

// Theme event id for a cue: "start" a light tick, "success" a chime,
// "error" a low error tone, anything else a pop.
std::string_view sound_event_id(std::string_view sound_type);

// Silences the sound library's ALSA error lines on stderr (process-wide; the
// cues' thread does it before its first cue).
void silence_sound_library_errors();

class CanberraSoundCues final : public SoundCues {
public:
    CanberraSoundCues();
    ~CanberraSoundCues() override;
    void play(const std::string& sound_type) override;

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace quillbox::sound
