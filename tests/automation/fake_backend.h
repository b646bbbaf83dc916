// A scripted, recording AutomationBackend for tests of the shared logic.
#pragma once

#include <deque>
#include <functional>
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

    // Whether watch_frontmost takes the core's callback (a backend that pushes changes).
    void set_pushes(bool pushes) {
        std::lock_guard l(lock_);
        pushes_ = pushes;
    }
    bool watch_frontmost(std::function<void()> changed) override {
        std::lock_guard l(lock_);
        if (!pushes_) return false;
        changed_ = std::move(changed);
        return true;
    }
    // Tells the core the frontmost application may have changed. Called with
    // our lock held, as a backend may: the core must not call back.
    void notify() {
        std::lock_guard l(lock_);
        if (changed_) changed_();
    }
    bool watched() const {
        std::lock_guard l(lock_);
        return static_cast<bool>(changed_);
    }

    automation::FrontmostOutcome frontmost_app() override {
        std::lock_guard l(lock_);
        query_threads_.push_back(std::this_thread::get_id());
        events_.push_back("front");
        return front_;
    }
    // Where copies leave the selection, and whether terminal replaces paste.
    void set_captured(automation::CopyOutcome::Captured c) {
        std::lock_guard l(lock_);
        captured_ = c;
    }
    void set_terminal_pastes(bool pastes) {
        std::lock_guard l(lock_);
        terminal_pastes_ = pastes;
    }

    automation::CopyOutcome copy(const std::optional<automation::AppRef>& t) override {
        auto status = key("copy", t);
        std::lock_guard l(lock_);
        return {status, captured_};
    }
    automation::StepOutcome paste(const std::optional<automation::AppRef>& t) override { return key("paste", t); }
    automation::TerminalOutcome terminal_replace(const std::optional<automation::AppRef>& t) override {
        auto status = key("terminal", t);
        std::lock_guard l(lock_);
        return {status, terminal_pastes_};
    }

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
    automation::CopyOutcome::Captured captured_ = automation::CopyOutcome::Captured::unconfirmed;
    bool terminal_pastes_ = true;

    automation::StepOutcome key(const std::string& what, const std::optional<automation::AppRef>& t) {
        std::lock_guard l(lock_);
        events_.push_back(what + (t ? " " + t->name : ""));
        last_target_ = t;
        return keystroke_;
    }

    mutable std::mutex lock_;
    bool pushes_ = false;
    std::function<void()> changed_;
    automation::FrontmostOutcome front_;
    automation::StepOutcome keystroke_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> query_threads_;
    std::optional<automation::AppRef> last_target_;
};

}  // namespace quillbox::test
