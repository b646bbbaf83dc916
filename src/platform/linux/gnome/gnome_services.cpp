#include "platform/linux/gnome/gnome_services.h"

#include <algorithm>

#include "services/accelerator.h"

namespace quillbox::gnome {
namespace {

const char* selection_name(ClipboardSelection which) {
    return which == ClipboardSelection::primary ? "primary" : "clipboard";
}

Result<std::string> checked_shell_text(const std::string& accelerator) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    if (auto global = check_global_shortcut(accelerator, parsed.value()); !global) return global.error();
    return shell_accelerator(accelerator);
}

}  // namespace

GnomeShortcuts::GnomeShortcuts(MainThread& main, std::shared_ptr<ShellHelper> helper)
    : main_(main), helper_(std::move(helper)) {
    helper_->on_activated([this](std::uint32_t action) { on_activated(action); });
}

GnomeShortcuts::~GnomeShortcuts() {
    helper_->on_activated(nullptr);
    // The shell drops a connection's grabs when it goes; these go now.
    (void)unregister_all();
    release_cancel_key();
}

Result<void> GnomeShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener listener) {
    auto text = checked_shell_text(accelerator);
    if (!text) return text.error();
    std::lock_guard lock(mutex_);
    auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shell_text == text.value(); });
    if (it != grabs_.end()) {
        it->owners.add(accelerator, std::move(listener));
        return {};
    }
    auto action = helper_->grab(text.value());
    if (!action) return make_error("GNOME Shell did not take " + accelerator + ": " + action.error().message);
    if (action.value() == 0)
        return make_error("Shortcut " + accelerator + " is already in use by another application", ErrorKind::in_use);
    Grab grab{text.value(), action.value(), {}};
    grab.owners.add(accelerator, std::move(listener));
    grabs_.push_back(std::move(grab));
    return {};
}

Result<void> GnomeShortcuts::unregister(const std::string& accelerator) {
    auto text = shell_accelerator(accelerator);
    if (!text) return text.error();
    std::lock_guard lock(mutex_);
    auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shell_text == text.value(); });
    if (it == grabs_.end() || !it->owners.remove(accelerator)) return {};
    const std::uint32_t action = it->action;
    grabs_.erase(it);
    return helper_->ungrab(action);
}

Result<void> GnomeShortcuts::unregister_all() {
    std::vector<Grab> grabs;
    {
        std::lock_guard lock(mutex_);
        grabs.swap(grabs_);
    }
    Result<void> outcome;
    for (const Grab& g : grabs)
        if (auto r = helper_->ungrab(g.action); !r) outcome = r;
    return outcome;
}

Result<bool> GnomeShortcuts::is_registered(const std::string& accelerator) {
    auto text = shell_accelerator(accelerator);
    if (!text) return text.error();
    std::lock_guard lock(mutex_);
    return std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shell_text == text.value(); });
}

Result<void> GnomeShortcuts::hold_cancel_key(std::function<void()> pressed) {
    std::lock_guard lock(mutex_);
    cancel_ = std::make_shared<std::function<void()>>(std::move(pressed));
    if (cancel_action_ != 0) return {};
    auto action = helper_->grab("Escape");
    if (!action) return make_error("GNOME Shell did not take Escape: " + action.error().message);
    if (action.value() == 0) return make_error("Escape is held by another application", ErrorKind::in_use);
    cancel_action_ = action.value();
    return {};
}

void GnomeShortcuts::release_cancel_key() {
    std::uint32_t action = 0;
    {
        std::lock_guard lock(mutex_);
        action = std::exchange(cancel_action_, 0);
        cancel_.reset();
    }
    if (action) (void)helper_->ungrab(action);
}

void GnomeShortcuts::on_activated(std::uint32_t action) {
    std::vector<std::pair<ShortcutListener, std::string>> fire;
    std::shared_ptr<std::function<void()>> cancel;
    {
        std::lock_guard lock(mutex_);
        if (action == cancel_action_) {
            cancel = cancel_;
        } else {
            auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.action == action; });
            if (it == grabs_.end()) return;
            fire = it->owners.listeners();
        }
    }
    main_.post([fire = std::move(fire), cancel] {
        if (cancel && *cancel) (*cancel)();
        for (const auto& [listener, text] : fire) {
            if (!listener) continue;
            listener(text, ShortcutState::Pressed);
            listener(text, ShortcutState::Released);
        }
    });
}

GnomeClipboard::GnomeClipboard(std::shared_ptr<ShellHelper> helper) : helper_(std::move(helper)) {
    thread_ = std::thread([this] { run(); });
}

GnomeClipboard::~GnomeClipboard() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void GnomeClipboard::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void GnomeClipboard::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void GnomeClipboard::read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) {
    post([this, which, done = std::move(done)] {
        const auto deadline = std::chrono::steady_clock::now() + kEmptyReadBound;
        auto text = helper_->selection_text(selection_name(which));
        while (text && text.value().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            text = helper_->selection_text(selection_name(which));
        }
        done(std::move(text));
    });
}

void GnomeClipboard::write_text(const std::string& text, ClipboardSelection which,
                                std::function<void(Result<void>)> done) {
    post([this, text, which, done = std::move(done)] {
        auto written = helper_->set_selection_text(selection_name(which), text);
        if (written && which == ClipboardSelection::clipboard) {
            auto state = helper_->selection_state();
            wrote_ = state.ok();
            if (state) written_generation_ = state.value().clipboard_generation;
        }
        done(written);
    });
}

void GnomeClipboard::save(std::function<void(Result<ClipboardSaveReport>)> done) {
    post([this, done = std::move(done)] {
        auto text = helper_->selection_text("clipboard");
        if (!text) {
            done(text.error());
            return;
        }
        saved_ = std::move(text).value();
        wrote_ = false;
        // Only text comes through the shell; --diagnose says so.
        done(ClipboardSaveReport{});
    });
}

Result<bool> GnomeClipboard::put_back(bool only_if_ours) {
    if (!saved_) return false;
    if (only_if_ours) {
        // Another copy since our text went in: that is the user's now.
        auto state = helper_->selection_state();
        if (!state) return state.error();
        if (!wrote_ || state.value().clipboard_generation != written_generation_) {
            saved_.reset();
            return false;
        }
    }
    auto written = helper_->set_selection_text("clipboard", *saved_);
    saved_.reset();
    wrote_ = false;
    if (!written) return written.error();
    return true;
}

void GnomeClipboard::restore(std::function<void(Result<bool>)> done) {
    post([this, done = std::move(done)] {
        std::this_thread::sleep_for(kRestoreDelay);
        done(put_back(true));
    });
}

void GnomeClipboard::restore_now(std::function<void(Result<bool>)> done) {
    post([this, done = std::move(done)] { done(put_back(false)); });
}

}  // namespace quillbox::gnome
