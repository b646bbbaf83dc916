// Tells a held shortcut's auto-repeat from the user's own presses, for every
// shortcut backend. Sources report a repeat in one of two ways: another press
// while the key is down (X11 with detectable auto-repeat, the portals), or a
// release and a press at once (X11 without it; a desktop that passes each
// repeat on as a pair). Neither may start a flow.
#pragma once

#include <cstdint>
#include <optional>

namespace quillbox {

class KeyRepeatFilter {
public:
    // A release and a press closer than this (by the source's time stamps)
    // are one repeat: nobody lets go of a key and presses it again that fast.
    static constexpr std::uint64_t kRepeatGapMs = 30;
    // A key held down repeats far more often than this (the first repeat
    // comes after well under a second); a press this long after the last one
    // with no release between means the release was lost (a grab that ended
    // under it): it is the user's new press.
    static constexpr std::uint64_t kLostReleaseMs = 1500;

    // The key went down at `time_ms` (the source's time stamp in ms, 0 when
    // it has none). True when this is the user's new press, for the listeners.
    bool press(std::uint64_t time_ms);
    // The key went up at `time_ms`. True when this ends a press the listeners
    // were told of (a repeat's pair that followed an early release is not
    // told twice).
    bool release(std::uint64_t time_ms);
    // The key was found up, with no time stamp (a poll of the key state).
    // True as for `release`; the next press is a new one whenever it comes.
    bool lifted();
    bool down() const { return down_; }

private:
    bool down_ = false;   // as the source reports it
    bool told_ = false;   // the listeners hold a press not yet released
    std::optional<std::uint64_t> released_at_;
    std::optional<std::uint64_t> pressed_at_;  // the last press or repeat
};

}  // namespace quillbox
