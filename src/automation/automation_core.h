// The platform-neutral half of desktop automation: the remembered target
// application, the app monitor, the copy pause and every error text. It runs
// against AutomationBackend, the small platform-specific half (osascript on
// macOS; on Linux X11, or the Wayland backend composed of a key injector, a
// front-window source and a selection watch).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "automation/automation.h"

namespace quillbox::automation {

// How one backend step ended.
struct StepOutcome {
    enum class Kind {
        Ok,
        StartFailed,  // the helper could not be started; detail is the system's error text
        Failed,       // the step ran and failed; detail is its error output
        Unavailable,  // automation is impossible here; detail is the whole message for the user
    };
    Kind kind = Kind::Ok;
    std::string detail;

    static StepOutcome ok() { return {}; }
    static StepOutcome start_failed(std::string d) { return {Kind::StartFailed, std::move(d)}; }
    static StepOutcome failed(std::string d) { return {Kind::Failed, std::move(d)}; }
    static StepOutcome unavailable(std::string d) { return {Kind::Unavailable, std::move(d)}; }
};

// An application as the backend saw it in front. `window` is the backend's
// own handle for finding it again (an X window id; 0 when it has none);
// `terminal` is the backend's verdict from the application's identity.
struct AppRef {
    std::string name;
    std::uint64_t window = 0;
    bool terminal = false;
};

// How a copy ended. `unconfirmed`: the keystroke was sent but the backend
// cannot watch the clipboard, so the core gives the application a fixed
// pause and takes the clipboard. `not_selection`: the copy key copied
// something other than a selection (the current line): nothing selected,
// but the clipboard was replaced.
struct CopyOutcome {
    enum class Captured { nothing, clipboard, primary, unconfirmed, not_selection };
    StepOutcome status;
    Captured captured = Captured::unconfirmed;
};

// How a terminal replace ended: `pasted` false when the terminal was left alone.
struct TerminalOutcome {
    StepOutcome status;
    bool pasted = true;
};

struct FrontmostOutcome {
    StepOutcome status;
    AppRef app;  // name as valid UTF-8, not yet trimmed
};

class AutomationBackend {
public:
    virtual ~AutomationBackend() = default;
    virtual FrontmostOutcome frontmost_app() = 0;
    // Finds the selected text of `target` (or of the active window): brings
    // it to the front when needed and sends the copy keystroke, or takes the
    // selection it already offers.
    virtual CopyOutcome copy(const std::optional<AppRef>& target) = 0;
    virtual StepOutcome paste(const std::optional<AppRef>& target) = 0;
    // Replaces the terminal's input with the paste, where that is safe.
    virtual TerminalOutcome terminal_replace(const std::optional<AppRef>& target) = 0;
    // Calls `changed` (on any thread) whenever the frontmost application may
    // have changed, so the core can follow it without polling. False when the
    // backend cannot tell: the core then polls. The core's `changed` returns
    // at once and never calls the backend, so it may be called with the
    // backend's own locks held.
    virtual bool watch_frontmost(std::function<void()> changed) {
        (void)changed;
        return false;
    }
};

// "Accessibility permission required" when the error output shows a missing
// permission, otherwise prefix + the error output unchanged.
std::string permission_error_text(const std::string& prefix, const std::string& error_output);

class AutomationCore final : public DesktopAutomation {
public:
    using Sleeper = std::function<void(std::chrono::nanoseconds)>;

    explicit AutomationCore(std::shared_ptr<AutomationBackend> backend, Sleeper sleep = {});
    ~AutomationCore() override;

    Result<TargetApp> get_target_app() override;
    Result<std::string> save_active_app() override;
    Result<Selection> simulate_copy() override;
    Result<void> simulate_paste() override;
    Result<bool> simulate_terminal_replace() override;
    void start_app_monitor() override;

    // The remembered target's name, if any.
    std::optional<std::string> last_target_app() const;

private:
    struct Shared;
    Result<AppRef> query_and_remember(const char* no_target_text);
    std::shared_ptr<Shared> shared_;
    Sleeper sleep_;
};

}  // namespace quillbox::automation
