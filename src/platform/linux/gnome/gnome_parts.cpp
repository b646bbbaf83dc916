#include "platform/linux/gnome/gnome_parts.h"

#include <glib.h>

#include <thread>

#include "automation/terminals.h"
#include "platform/linux/portal/portal_remote_desktop.h"

namespace quillbox::gnome {
namespace {

using automation::StepOutcome;
using namespace std::chrono_literals;

// How often a copy looks for the clipboard's new owner (one round trip each).
constexpr auto kSelectionPoll = 10ms;
constexpr auto kFocusPoll = 10ms;

}  // namespace

StepOutcome GnomeKeys::send(const std::vector<automation::KeyChord>& chords) {
    std::vector<std::vector<std::uint32_t>> codes;
    for (const auto& chord : chords) {
        std::vector<std::uint32_t> keys;
        for (std::uint32_t sym : chord.modifiers) keys.push_back(portal::PortalKeyInjector::evdev_code(sym));
        keys.push_back(portal::PortalKeyInjector::evdev_code(chord.key));
        for (std::uint32_t code : keys)
            if (code == 0) return StepOutcome::failed("a key of the chord has no key code");
        codes.push_back(std::move(keys));
    }
    if (auto sent = helper_->send_keys(codes); !sent) {
        return StepOutcome::failed("GNOME Shell did not send the keys: " + sent.error().message);
    }
    return StepOutcome::ok();
}

GnomeWindows::GnomeWindows(std::shared_ptr<ShellHelper> helper) : helper_(std::move(helper)) {}

automation::AppRef GnomeWindows::app_of(const ShellWindow& w) {
    const std::string& raw = !w.wm_class.empty() ? w.wm_class : w.app_id;
    // The shell hands out any text; the core wants valid UTF-8.
    gchar* valid = g_utf8_make_valid(raw.c_str(), -1);
    automation::AppRef app{valid, w.id, automation::is_terminal_name(w.wm_class) || automation::is_terminal_name(w.app_id)};
    g_free(valid);
    return app;
}

automation::FrontmostOutcome GnomeWindows::frontmost() {
    auto w = helper_->focused_window();
    if (!w) return {StepOutcome::failed(w.error().message), {}};
    if (w.value().id == 0) return {StepOutcome::failed("no active window"), {}};
    return {StepOutcome::ok(), app_of(w.value())};
}

bool GnomeWindows::watch(std::function<void()> changed) {
    helper_->on_focus_changed(std::move(changed));
    // The extension sends FocusChanged to connections that called it once.
    (void)helper_->selection_state();
    return true;
}

automation::FrontmostOutcome GnomeWindows::find(const std::optional<automation::AppRef>& target) {
    if (!target) return frontmost();
    if (target->window == 0) return {StepOutcome::failed("no open window of " + target->name), {}};
    auto w = helper_->window(target->window);
    if (!w) return {StepOutcome::failed(w.error().message), {}};
    if (w.value().id == 0) return {StepOutcome::failed("no open window of " + target->name), {}};
    return {StepOutcome::ok(), app_of(w.value())};
}

StepOutcome GnomeWindows::activate(const automation::AppRef& window, automation::FocusBound bound) {
    auto focused = helper_->activate(window.window);
    if (!focused) return StepOutcome::failed(focused.error().message);
    if (focused.value()) return StepOutcome::ok();
    const auto deadline = std::chrono::steady_clock::now() + bound.wait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kFocusPoll);
        auto now = helper_->focused_window();
        if (now && now.value().id == window.window) return StepOutcome::ok();
    }
    return StepOutcome::failed(window.name + " did not take the focus");
}

long GnomeWindows::pid_of(const automation::AppRef& window) {
    auto w = helper_->window(window.window);
    return w ? w.value().pid : 0;
}

std::uint64_t GnomeSelections::clipboard_generation() {
    auto state = helper_->selection_state();
    return state ? state.value().clipboard_generation : 0;
}

bool GnomeSelections::wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        auto state = helper_->selection_state();
        if (state && state.value().clipboard_generation != since) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kSelectionPoll);
    }
}

bool GnomeSelections::primary_has_text() {
    auto text = helper_->selection_text("primary");
    return text && !text.value().empty();
}

std::optional<bool> GnomeSelections::primary_owned_by(const automation::AppRef& window, automation::PrimaryOwner) {
    auto state = helper_->selection_state();
    if (!state) return false;
    return state.value().primary_window != 0 && state.value().primary_window == window.window && primary_has_text();
}

}  // namespace quillbox::gnome
