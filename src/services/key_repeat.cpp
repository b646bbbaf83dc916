#include "services/key_repeat.h"

namespace quillbox {

bool KeyRepeatFilter::press(std::uint64_t time_ms) {
    const std::optional<std::uint64_t> previous = pressed_at_;
    pressed_at_ = time_ms != 0 ? std::optional<std::uint64_t>(time_ms) : std::nullopt;
    if (down_) {
        const bool release_lost =
            time_ms != 0 && previous && time_ms >= *previous && time_ms - *previous >= kLostReleaseMs;
        if (!release_lost) return false;  // held: the key repeats
        down_ = false;
        released_at_.reset();
    }
    down_ = true;
    // Released a moment ago: that release and this press are one repeat, and
    // the user still holds the key.
    if (time_ms != 0 && released_at_ && time_ms >= *released_at_ && time_ms - *released_at_ < kRepeatGapMs) return false;
    told_ = true;
    return true;
}

bool KeyRepeatFilter::release(std::uint64_t time_ms) {
    if (!down_) return false;
    down_ = false;
    released_at_ = time_ms != 0 ? std::optional<std::uint64_t>(time_ms) : std::nullopt;
    const bool told = told_;
    told_ = false;
    return told;
}

bool KeyRepeatFilter::lifted() { return release(0); }

}  // namespace quillbox
