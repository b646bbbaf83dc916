#include "automation/automation_core.h"

#include <condition_variable>
#include <cstdint>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>

#include "automation/text.h"

namespace quillbox::automation {

using namespace std::chrono_literals;

namespace {

// How often the monitor asks a backend that cannot say when the frontmost
// application changes.
constexpr auto kMonitorInterval = 300ms;
// Lets the target publish the clipboard before the page reads it, where the
// backend cannot see it happen.
constexpr auto kCopySettle = 200ms;

Result<std::string> map_frontmost(const FrontmostOutcome& o) {
    switch (o.status.kind) {
        case StepOutcome::Kind::Ok:
            return trim_unicode_whitespace(o.app.name);
        case StepOutcome::Kind::Failed:
            return make_error("Failed to get frontmost app");
        case StepOutcome::Kind::StartFailed:
        case StepOutcome::Kind::Unavailable:
            break;
    }
    return make_error("Failed to get active app: " + o.status.detail);
}

Result<void> map_keystroke(const StepOutcome& o, const std::string& prefix) {
    switch (o.kind) {
        case StepOutcome::Kind::Ok:
            return {};
        case StepOutcome::Kind::StartFailed:
            return make_error("Failed to run AppleScript: " + o.detail, ErrorKind::start);
        case StepOutcome::Kind::Failed: {
            std::string text = permission_error_text(prefix, o.detail);
            const bool permission = text == "Accessibility permission required";
            return make_error(std::move(text), permission ? ErrorKind::permission : ErrorKind::none);
        }
        case StepOutcome::Kind::Unavailable:
            break;
    }
    return make_error(o.detail, ErrorKind::permission);
}

bool same_outcome(const FrontmostOutcome& a, const FrontmostOutcome& b) {
    return a.status.kind == b.status.kind && a.status.detail == b.status.detail && a.app.name == b.app.name &&
           a.app.window == b.app.window && a.app.terminal == b.app.terminal;
}

}  // namespace

std::string permission_error_text(const std::string& prefix, const std::string& error_output) {
    if (error_output.find("not allowed") != std::string::npos ||
        error_output.find("assistive") != std::string::npos) {
        return "Accessibility permission required";
    }
    return prefix + error_output;
}

namespace {

// What wakes the monitor: a backend's change notice, or the core going away.
// Kept apart from Shared so the backend's callback never owns the backend.
struct MonitorSignal {
    std::mutex lock;
    std::condition_variable cv;
    bool raised = false;
    bool stopping = false;

    void raise() {
        {
            std::lock_guard l(lock);
            raised = true;
        }
        cv.notify_one();
    }
    void stop() {
        {
            std::lock_guard l(lock);
            stopping = true;
        }
        cv.notify_one();
    }
    // Waits for a notice (at most `bound` when set) and takes it; false once
    // the core is going away.
    bool wait(std::optional<std::chrono::milliseconds> bound) {
        std::unique_lock l(lock);
        const auto woken = [this] { return raised || stopping; };
        if (bound) cv.wait_for(l, *bound, woken);
        else cv.wait(l, woken);
        raised = false;
        return !stopping;
    }
};

}  // namespace

struct AutomationCore::Shared {
    explicit Shared(std::shared_ptr<AutomationBackend> b) : backend(std::move(b)) {}

    std::shared_ptr<AutomationBackend> backend;

    mutable std::mutex target_lock;  // guards last_target and source only
    std::optional<AppRef> last_target;
    std::uint64_t writes = 0;  // how often last_target was written
    // The window the last copy took its text from. The monitor follows the
    // user to other windows while an answer is pending; the paste must not.
    std::optional<AppRef> source;

    std::mutex monitor_lock;  // guards monitor_started only; never held with target_lock
    bool monitor_started = false;
    const std::shared_ptr<MonitorSignal> signal = std::make_shared<MonitorSignal>();

    void remember(const AppRef& app) {
        std::lock_guard lock(target_lock);
        last_target = app;
        ++writes;
    }
    std::uint64_t write_count() const {
        std::lock_guard lock(target_lock);
        return writes;
    }
    std::optional<AppRef> target() const {
        std::lock_guard lock(target_lock);
        return last_target;
    }
    void set_source(const std::optional<AppRef>& app) {
        std::lock_guard lock(target_lock);
        source = app;
    }
    // Where a paste goes: the copy's window, else the remembered target.
    std::optional<AppRef> paste_target() const {
        std::lock_guard lock(target_lock);
        return source ? source : last_target;
    }

    void monitor();
};

// Follows the frontmost application for as long as the core lives: on the
// backend's change notices where it gives them (no wake-up at idle), else by
// asking every kMonitorInterval, unless the answer is that nobody can tell.
void AutomationCore::Shared::monitor() {
    const bool pushed = backend->watch_frontmost([s = signal] { s->raise(); });
    std::optional<std::chrono::milliseconds> bound;
    if (!pushed) bound = kMonitorInterval;
    // The answer of the last poll, and the writes to the target made up to
    // then: a poll with the same answer and no write since would write
    // nothing new. A notice always counts: something changed.
    std::optional<FrontmostOutcome> last;
    std::uint64_t writes_seen = 0;
    do {
        FrontmostOutcome front = backend->frontmost_app();
        // A session that cannot tell which window is in front (a compositor
        // without a window protocol) answers so for good: asking again every
        // interval would only wake the process. A flow still asks once.
        if (!pushed && front.status.kind == StepOutcome::Kind::Unavailable) return;
        if (pushed || !(last && same_outcome(*last, front) && write_count() == writes_seen)) {
            Result<std::string> name = map_frontmost(front);
            if (name.ok() && !is_own_app(name.value())) remember(AppRef{name.value(), front.app.window, front.app.terminal});
            writes_seen = write_count();
            last = std::move(front);
        }
    } while (signal->wait(bound));
}

AutomationCore::AutomationCore(std::shared_ptr<AutomationBackend> backend, Sleeper sleep)
    : shared_(std::make_shared<Shared>(std::move(backend))), sleep_(std::move(sleep)) {
    if (!sleep_) sleep_ = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

AutomationCore::~AutomationCore() {
    // The monitor owns its own reference to the shared state; it just ends
    // once nobody can ask for the result any more.
    shared_->signal->stop();
}

Result<AppRef> AutomationCore::query_and_remember(const char* no_target_text) {
    // The query runs without any lock held.
    FrontmostOutcome front = shared_->backend->frontmost_app();
    Result<std::string> name = map_frontmost(front);
    if (!name.ok()) return name.error();
    if (!is_own_app(name.value())) {
        AppRef app{name.value(), front.app.window, front.app.terminal};
        shared_->remember(app);
        return app;
    }
    if (auto remembered = shared_->target()) return *remembered;
    return make_error(no_target_text, ErrorKind::no_target);
}

Result<TargetApp> AutomationCore::get_target_app() {
    Result<AppRef> app = query_and_remember("No target app - please click on another app first");
    if (!app.ok()) return app.error();
    return TargetApp{app.value().name, app.value().terminal};
}

Result<std::string> AutomationCore::save_active_app() {
    Result<AppRef> app = query_and_remember("No previous app saved");
    if (!app.ok()) return app.error();
    return app.value().name;
}

Result<Selection> AutomationCore::simulate_copy() {
    const std::optional<AppRef> target = shared_->target();
    shared_->set_source(target);
    const CopyOutcome copied = shared_->backend->copy(target);
    Result<void> result = map_keystroke(copied.status, "Copy failed: ");
    if (!result.ok()) return result.error();
    switch (copied.captured) {
        case CopyOutcome::Captured::nothing:
            return Selection::none;
        case CopyOutcome::Captured::clipboard:
            return Selection::clipboard;
        case CopyOutcome::Captured::primary:
            return Selection::primary;
        case CopyOutcome::Captured::not_selection:
            return Selection::none_clipboard_replaced;
        case CopyOutcome::Captured::unconfirmed:
            break;
    }
    sleep_(kCopySettle);
    return Selection::clipboard;
}

Result<void> AutomationCore::simulate_paste() {
    const std::optional<AppRef> target = shared_->paste_target();
    return map_keystroke(shared_->backend->paste(target), "Paste failed: ");
}

Result<bool> AutomationCore::simulate_terminal_replace() {
    const std::optional<AppRef> target = shared_->paste_target();
    const TerminalOutcome t = shared_->backend->terminal_replace(target);
    const StepOutcome& o = t.status;
    switch (o.kind) {
        case StepOutcome::Kind::Ok:
            return t.pasted;
        case StepOutcome::Kind::StartFailed:
            return make_error("Failed to run AppleScript: " + o.detail, ErrorKind::start);
        case StepOutcome::Kind::Failed:
        case StepOutcome::Kind::Unavailable:
            break;
    }
    // The error output goes through as is: no permission rule here.
    return make_error("Terminal replace failed: " + o.detail);
}

void AutomationCore::start_app_monitor() {
    {
        std::lock_guard lock(shared_->monitor_lock);
        if (shared_->monitor_started) return;
        shared_->monitor_started = true;
    }
    try {
        std::thread([shared = shared_] { shared->monitor(); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(shared_->monitor_lock);
        shared_->monitor_started = false;  // a later call may try again
    }
}

std::optional<std::string> AutomationCore::last_target_app() const {
    if (auto t = shared_->target()) return t->name;
    return std::nullopt;
}

}  // namespace quillbox::automation
