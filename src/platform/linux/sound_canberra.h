// Sound cues on Linux: freedesktop sound-theme events through libcanberra.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "keyboard/automation.h"

namespace quillbox::x11 {

// Theme event id for a cue: "start" a light tick, "success" a chime,
// "error" a low error tone, anything else a pop.
std::string_view sound_event_id(std::string_view sound_type);

class CanberraSoundCues final : public SoundCues {
public:
    CanberraSoundCues();
    ~CanberraSoundCues() override;
    void play(const std::string& sound_type) override;

private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;  // event ids
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillbox::x11
