// Recording fakes of DesktopAutomation and SoundCues for tests of their
// callers (the host commands). Each method answers with what the test set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace quillbox::test {

class FakeDesktopAutomation : public DesktopAutomation {
public:
    Result<TargetApp> target_app = TargetApp{"TextEdit", false};
    Result<std::string> active_app = std::string("TextEdit");
    Result<Selection> copy_result = Selection::clipboard;
    Result<void> paste_result;
    Result<bool> terminal_result = true;

    Result<TargetApp> get_target_app() override { return record("get_target_app", target_app); }
    Result<std::string> save_active_app() override { return record("save_active_app", active_app); }
    Result<Selection> simulate_copy() override { return record("simulate_copy", copy_result); }
    Result<void> simulate_paste() override { return record("simulate_paste", paste_result); }
    Result<bool> simulate_terminal_replace() override { return record("simulate_terminal_replace", terminal_result); }
    void start_app_monitor() override { (void)record("start_app_monitor", 0); }

    std::vector<std::string> calls() const {
        std::lock_guard l(lock_);
        return calls_;
    }

private:
    template <class T>
    T record(const char* what, const T& answer) {
        std::lock_guard l(lock_);
        calls_.push_back(what);
        return answer;
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

class FakeSoundCues : public SoundCues {
public:
    void play(const std::string& sound_type) override {
        std::lock_guard l(lock_);
        played_.push_back(sound_type);
    }
    std::vector<std::string> played() const {
        std::lock_guard l(lock_);
        return played_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> played_;
};

}  // namespace quillbox::test
