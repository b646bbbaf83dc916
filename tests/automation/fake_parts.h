// One desktop in memory that supplies all three parts of the recipe: its
// windows, the focus, the selections, and every activation and key the
// recipe caused, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/parts.h"

namespace quillbox::test {

class FakeDesktop : public automation::KeyInjector,
                    public automation::WindowSource,
                    public automation::SelectionSource {
public:
    struct Window {
        std::string name;
        std::uint64_t handle = 0;
        bool terminal = false;
        long pid = 0;
        bool selection = false;     // Ctrl+C in it makes it the clipboard's owner
        bool activates = true;      // the window manager brings it to the front when asked
    };

    std::vector<Window> windows;
    std::uint64_t active = 0;          // 0: no window is active
    std::uint64_t primary_owner = 0;   // the window whose client owns PRIMARY; 0: nobody
    bool knows_primary_owner = true;   // false: a session that does not say (Wayland)
    bool sees_clipboard = true;        // false: an X server without XFIXES
    std::uint64_t generation = 0;      // the clipboard's owners so far
    std::optional<std::uint64_t> primary_changes;  // PRIMARY's owners so far; empty: not followed
    std::uint64_t primary_process_owner = 0;  // a window of the same process whose other client owns PRIMARY
    std::optional<std::string> clipboard_text, primary_text;
    std::string copies;                // what Ctrl+C / M-w in a window with `selection` puts on the clipboard
    std::optional<automation::StepOutcome> keys_unavailable;
    int held_polls = 0;                // how many more looks the user's Ctrl stays down
    std::vector<std::string> log;      // "activate <name> <wait>+<grace>ms", "keys <chords>"

    // Keys.
    automation::StepOutcome ready() override { return keys_unavailable ? *keys_unavailable : automation::StepOutcome::ok(); }
    std::vector<std::uint32_t> held_modifiers() override {
        if (held_polls <= 0) return {};
        --held_polls;
        return {0xffe3};
    }
    automation::StepOutcome send(const std::vector<automation::KeyChord>& chords) override {
        std::string keys;
        for (const auto& chord : chords) {
            keys += keys.empty() ? "" : " ";
            for (std::uint32_t m : chord.modifiers) keys += name_of(m) + "+";
            keys += name_of(chord.key);
        }
        log.push_back("keys " + keys + (held_polls > 0 ? " (ctrl held)" : ""));
        const Window* front = by_handle(active);
        if ((keys == "ctrl+c" || keys == "alt+w") && front && front->selection) {
            ++generation;
            if (!copies.empty()) clipboard_text = copies;
        }
        return automation::StepOutcome::ok();
    }

    // Windows.
    automation::FrontmostOutcome frontmost() override {
        const Window* w = by_handle(active);
        if (!w) return {automation::StepOutcome::failed("no active window"), {}};
        return {automation::StepOutcome::ok(), ref(*w)};
    }
    bool watch(std::function<void()>) override { return false; }
    automation::FrontmostOutcome find(const std::optional<automation::AppRef>& target) override {
        if (!target) return frontmost();
        for (const Window& w : windows) {
            if (w.name == target->name) return {automation::StepOutcome::ok(), ref(w)};
        }
        return {automation::StepOutcome::failed("no open window of " + target->name), {}};
    }
    automation::StepOutcome activate(const automation::AppRef& app, automation::FocusBound bound) override {
        log.push_back("activate " + app.name + " " + std::to_string(bound.wait.count()) + "+" +
                      std::to_string(bound.busy_grace.count()) + "ms");
        const Window* w = by_handle(app.window);
        if (!w || !w->activates) return automation::StepOutcome::failed(app.name + " could not be brought to the front");
        active = w->handle;
        return automation::StepOutcome::ok();
    }
    long pid_of(const automation::AppRef& app) override {
        const Window* w = by_handle(app.window);
        return w ? w->pid : 0;
    }

    // Selections.
    bool follows_clipboard() override { return sees_clipboard; }
    std::uint64_t clipboard_generation() override { return generation; }
    bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds) override { return generation > since; }
    bool primary_has_text() override { return primary_owner != 0; }
    std::optional<bool> primary_owned_by(const automation::AppRef& app, automation::PrimaryOwner match) override {
        if (!knows_primary_owner) return std::nullopt;
        if (match == automation::PrimaryOwner::process && primary_process_owner != 0 &&
            primary_process_owner == app.window) {
            return true;
        }
        return primary_owner != 0 && primary_owner == app.window;
    }
    std::optional<std::uint64_t> primary_generation() override { return primary_changes; }
    std::optional<std::string> read_text(automation::SelectionName which, std::chrono::milliseconds) override {
        return which == automation::SelectionName::primary ? primary_text : clipboard_text;
    }

    // A selection made in the window in front: it owns PRIMARY, which holds `text`.
    void select_in_front(const std::string& text) {
        primary_owner = active;
        primary_text = text;
        primary_changes = primary_changes.value_or(0) + 1;
    }

private:
    static std::string name_of(std::uint32_t keysym) {
        switch (keysym) {
            case 0xffe3: return "ctrl";
            case 0xffe1: return "shift";
            case 0xffe9: return "alt";
            case 0xff63: return "Insert";
            case 0xff0d: return "Return";
            default: return std::string(1, static_cast<char>(keysym));
        }
    }
    const Window* by_handle(std::uint64_t handle) const {
        for (const Window& w : windows) {
            if (handle != 0 && w.handle == handle) return &w;
        }
        return nullptr;
    }
    static automation::AppRef ref(const Window& w) { return {w.name, w.handle, w.terminal}; }
};

}  // namespace quillbox::test
