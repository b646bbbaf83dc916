// Which window PRIMARY was set in. A terminal's selection is PRIMARY, which
// any application may set; terminals are read without a keystroke, so the
// only proof that PRIMARY holds the terminal's own selection is when it
// changed: while that terminal was in front, and since it last took the
// focus. This keeps the windows' turns in front, each with PRIMARY's
// generation (parts.h) when it began; the window source's answers feed it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace quillbox::automation {

class PrimaryProvenance {
public:
    // `window` is in front now (0: none); PRIMARY's generation is `generation`.
    void front(std::uint64_t window, std::uint64_t generation);
    // True when PRIMARY's latest change (to `generation`) happened during
    // `window`'s latest turn in front. False when that turn is not known.
    bool made_in(std::uint64_t window, std::uint64_t generation) const;

private:
    struct Turn {
        std::uint64_t window;
        std::uint64_t since;  // PRIMARY's generation when it began
    };
    // Enough for the turns between a selection and the press that uses it.
    static constexpr std::size_t kTurns = 64;
    mutable std::mutex lock_;
    std::deque<Turn> turns_;  // oldest first
};

}  // namespace quillbox::automation
