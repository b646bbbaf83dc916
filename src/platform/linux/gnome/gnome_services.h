// The page services GNOME on Wayland gives only through the app's Shell
// extension: global shortcuts (the shell's accelerator grabs; the key never
// reaches the window in front) and the clipboard (St.Clipboard, which reads
// and sets CLIPBOARD and PRIMARY while another window has the focus).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gnome/shell_helper.h"
#include "services/clipboard_service.h"
#include "services/global_shortcuts.h"
#include "services/shortcut_registry.h"
#include "shell/main_thread.h"

namespace quillbox::gnome {

// Each combination is one grab in the shell with its owners (as on X11).
// The shell reports presses only: a press is followed at once by its
// release. The grabs fire in the shell's normal and overview modes only,
// never on the lock screen, and end with this app's bus connection.
class GnomeShortcuts final : public GlobalShortcuts {
public:
    GnomeShortcuts(MainThread& main, std::shared_ptr<ShellHelper> helper);
    ~GnomeShortcuts() override;

    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    // Escape through the shell while a flow runs, released with the flow.
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;

private:
    struct Grab {
        std::string shell_text;  // "<Control><Alt>t"
        std::uint32_t action = 0;
        ShortcutOwners owners;
    };
    void on_activated(std::uint32_t action);

    MainThread& main_;
    std::shared_ptr<ShellHelper> helper_;
    std::mutex mutex_;
    std::vector<Grab> grabs_;
    std::uint32_t cancel_action_ = 0;
    std::shared_ptr<std::function<void()>> cancel_;
};

// Text only: the shell offers one format per selection, so a saved
// clipboard comes back as its text (said in --diagnose). The old text goes
// back kRestoreDelay after the paste keys, unless something else took the
// clipboard meanwhile. Calls run in order on
// a thread of this object and answer there.
class GnomeClipboard final : public ClipboardService {
public:
    explicit GnomeClipboard(std::shared_ptr<ShellHelper> helper);
    ~GnomeClipboard() override;

    void read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) override;
    void write_text(const std::string& text, ClipboardSelection which, std::function<void(Result<void>)> done) override;
    void save(std::function<void(Result<ClipboardSaveReport>)> done) override;
    void restore(std::function<void(Result<bool>)> done) override;
    void restore_now(std::function<void(Result<bool>)> done) override;

    // The shell cannot say when the target fetched the paste, and a change of
    // owner cancels a transfer still under way (the target then pastes
    // nothing): the target has asked and read within this time after the keys,
    // even on a busy machine.
    static constexpr std::chrono::milliseconds kRestoreDelay{400};
    // A window that has just taken the clipboard may not serve its text yet:
    // the shell then reads nothing. An empty clipboard is read again for up
    // to this long.
    static constexpr std::chrono::milliseconds kEmptyReadBound{300};

private:
    void post(std::function<void()> job);
    void run();
    Result<bool> put_back(bool only_if_ours);

    std::shared_ptr<ShellHelper> helper_;
    std::optional<std::string> saved_;
    std::uint64_t written_generation_ = 0;  // the clipboard's generation after our last write
    bool wrote_ = false;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quillbox::gnome
