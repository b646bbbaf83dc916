// The three parts of the automation recipe on GNOME, all through the app's
// Shell extension (shell_helper.h): keys sent by the shell's virtual
// keyboard as evdev codes of their US positions (so Ctrl+C stays the C key
// under a Russian layout), the window in front as the shell knows it, and
// the selections read by the shell while another window has the focus.
#pragma once

#include <memory>
#include <mutex>

#include "automation/parts.h"
#include "platform/linux/gnome/shell_helper.h"

namespace quillbox::gnome {

class GnomeKeys final : public automation::KeyInjector {
public:
    explicit GnomeKeys(std::shared_ptr<ShellHelper> helper) : helper_(std::move(helper)) {}
    // The extension waits for the user's own modifiers itself: none here.
    automation::StepOutcome send(const std::vector<automation::KeyChord>& chords) override;

private:
    std::shared_ptr<ShellHelper> helper_;
};

class GnomeWindows final : public automation::WindowSource {
public:
    explicit GnomeWindows(std::shared_ptr<ShellHelper> helper);
    automation::FrontmostOutcome frontmost() override;
    // The shell says when the focus moves: no polling.
    bool watch(std::function<void()> changed) override;
    automation::FrontmostOutcome find(const std::optional<automation::AppRef>& target) override;
    // GNOME focuses at once when asked; the answer comes within `bound.wait`.
    automation::StepOutcome activate(const automation::AppRef& window, automation::FocusBound bound) override;
    long pid_of(const automation::AppRef& window) override;

    // The name an app shows by: its WM_CLASS, else its app id.
    static automation::AppRef app_of(const ShellWindow& w);

private:
    std::shared_ptr<ShellHelper> helper_;
};

class GnomeSelections final : public automation::SelectionSource {
public:
    explicit GnomeSelections(std::shared_ptr<ShellHelper> helper) : helper_(std::move(helper)) {}
    std::uint64_t clipboard_generation() override;
    bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) override;
    bool primary_has_text() override;
    // The shell does not say which client set PRIMARY; the extension notes
    // the window that had the focus when it changed, which is where the user
    // selected. PRIMARY left by another window is never the terminal's.
    std::optional<bool> primary_owned_by(const automation::AppRef& window, automation::PrimaryOwner match) override;

private:
    std::shared_ptr<ShellHelper> helper_;
};

}  // namespace quillbox::gnome
