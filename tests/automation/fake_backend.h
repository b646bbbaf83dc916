// A scripted, recording AutomationBackend for tests of the shared logic.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keyboard/automation_core.h"

namespace quillbox::testing {

class FakeBackend : public keyboard::AutomationBackend {
public:
    // Answer of every frontmost query (until changed).
    void set_front(keyboard::FrontmostOutcome o) {
        std::lock_guard l(lock_);
        front_ = std::move(o);
    }
    void set_front_name(const std::string& name, std::uint64_t window = 0) {
        set_front({keyboard::StepOutcome::ok(), {name, window}});
    }
    void set_keystroke_outcome(keyboard::StepOutcome o) {
        std::lock_guard l(lock_);
        keystroke_ = std::move(o);
    }

    keyboard::FrontmostOutcome frontmost_app() override {
        std::lock_guard l(lock_);
        query_threads_.push_back(std::this_thread::get_id());
        events_.push_back("front");
        return front_;
    }
    keyboard::StepOutcome copy(const std::optional<keyboard::AppRef>& t) override { return key("copy", t); }
    keyboard::StepOutcome paste(const std::optional<keyboard::AppRef>& t) override { return key("paste", t); }
    keyboard::StepOutcome terminal_replace() override { return key("terminal", std::nullopt); }

    std::vector<std::string> events() const {
        std::lock_guard l(lock_);
        return events_;
    }
    std::vector<std::thread::id> query_threads() const {
        std::lock_guard l(lock_);
        return query_threads_;
    }
    std::optional<keyboard::AppRef> last_target_passed() const {
        std::lock_guard l(lock_);
        return last_target_;
    }

private:
    keyboard::StepOutcome key(const std::string& what, const std::optional<keyboard::AppRef>& t) {
        std::lock_guard l(lock_);
        events_.push_back(what + (t ? " " + t->name : ""));
        last_target_ = t;
        return keystroke_;
    }

    mutable std::mutex lock_;
    keyboard::FrontmostOutcome front_;
    keyboard::StepOutcome keystroke_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> query_threads_;
    std::optional<keyboard::AppRef> last_target_;
};

}  // namespace quillbox::testing
