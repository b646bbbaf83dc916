// A scripted, recording AutomationBackend for tests of the shared logic.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/automation_core.h"

namespace quillbox::test {

class FakeBackend : public automation::AutomationBackend {
public:
    // Answer of every frontmost query (until changed).
    void set_front(automation::FrontmostOutcome o) {
        std::lock_guard l(lock_);
        front_ = std::move(o);
    }
    void set_front_name(const std::string& name, std::uint64_t window = 0, bool terminal = false) {
        set_front({automation::StepOutcome::ok(), {name, window, terminal}});
    }
    void set_keystroke_outcome(automation::StepOutcome o) {
        std::lock_guard l(lock_);
        keystroke_ = std::move(o);
    }

    automation::FrontmostOutcome frontmost_app() override {
        std::lock_guard l(lock_);
        query_threads_.push_back(std::this_thread::get_id());
        events_.push_back("front");
        return front_;
    }
    automation::StepOutcome copy(const std::optional<automation::AppRef>& t) override { return key("copy", t); }
    automation::StepOutcome paste(const std::optional<automation::AppRef>& t) override { return key("paste", t); }
    automation::StepOutcome terminal_replace() override { return key("terminal", std::nullopt); }

    std::vector<std::string> events() const {
        std::lock_guard l(lock_);
        return events_;
    }
    std::vector<std::thread::id> query_threads() const {
        std::lock_guard l(lock_);
        return query_threads_;
    }
    std::optional<automation::AppRef> last_target_passed() const {
        std::lock_guard l(lock_);
        return last_target_;
    }

private:
    automation::StepOutcome key(const std::string& what, const std::optional<automation::AppRef>& t) {
        std::lock_guard l(lock_);
        events_.push_back(what + (t ? " " + t->name : ""));
        last_target_ = t;
        return keystroke_;
    }

    mutable std::mutex lock_;
    automation::FrontmostOutcome front_;
    automation::StepOutcome keystroke_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> query_threads_;
    std::optional<automation::AppRef> last_target_;
};

}  // namespace quillbox::test
