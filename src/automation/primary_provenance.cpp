#include "automation/primary_provenance.h"

namespace quillbox::automation {

void PrimaryProvenance::front(std::uint64_t window, std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (!turns_.empty() && turns_.back().window == window) return;  // the same turn goes on
    turns_.push_back({window, generation});
    if (turns_.size() > kTurns) turns_.pop_front();
}

bool PrimaryProvenance::made_in(std::uint64_t window, std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    for (std::size_t i = turns_.size(); i-- > 0;) {
        if (turns_[i].window != window) continue;
        // Its latest turn: PRIMARY moved after it began and, when another
        // window came next, no later than that.
        const bool after_start = generation > turns_[i].since;
        const bool before_end = i + 1 == turns_.size() || generation <= turns_[i + 1].since;
        return window != 0 && after_start && before_end;
    }
    return false;
}

}  // namespace quillbox::automation
