// The app's GNOME Shell extension (extension/helper.js), seen from the app:
// its D-Bus object inside the shell, on the portal connection (a private
// session-bus connection with a thread that delivers signals). On GNOME on
// Wayland only the shell can grab a key combination, send keys, read the
// selections while another window has the focus and tell which window is in
// front; the extension offers exactly that, to the app alone (it checks the
// caller's executable).
// Every call blocks its calling thread for one bounded round trip; none may
// be made on the GTK main thread. Signal handlers run on the bus's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/portal/portal_bus.h"
#include "shell/result.h"

namespace quillbox::gnome {

inline constexpr const char* kShellName = "org.gnome.Shell";
inline constexpr const char* kHelperPath = "/com/lumotranslate/app/ShellHelper";
inline constexpr const char* kHelperInterface = "com.lumotranslate.app.ShellHelper";
// The interface version this app speaks; the extension reports its own.
inline constexpr std::uint32_t kHelperVersion = 2;
// The extension's uuid, as GNOME's extension tools name it.
inline constexpr const char* kExtensionUuid = "quillbox@lumotranslate.com";

// The window in front (or one found again) as the shell describes it.
struct ShellWindow {
    std::uint64_t id = 0;  // Meta.Window id: stable while the window lives; 0: none
    std::string wm_class;
    std::string app_id;
    long pid = 0;
    std::string title;
    bool x11 = false;  // an Xwayland window
};

// A screen area the user dragged over, in the shell's stage coordinates;
// width 0: cancelled.
struct PickedArea {
    int x = 0, y = 0, width = 0, height = 0;
    int stage_width = 0, stage_height = 0;
};

struct SelectionState {
    std::uint64_t clipboard_generation = 0;
    std::uint64_t primary_generation = 0;
    std::uint64_t primary_window = 0;  // the window in front when PRIMARY last changed; 0: set by the app or unknown
};

class ShellHelper {
public:
    using Connect = std::function<Result<std::shared_ptr<portal::PortalBus>>()>;

    explicit ShellHelper(Connect connect);

    // The version the extension reports; an error when it is not there.
    Result<std::uint32_t> version();

    // Accelerators in GNOME's syntax ("<Control><Alt>t"). The action is 0
    // when another program holds the combination.
    Result<std::uint32_t> grab(const std::string& accelerator);
    Result<void> ungrab(std::uint32_t action);
    // Each chord is evdev key codes, pressed in order and released in
    // reverse; the extension waits for the user's held modifiers to go up.
    Result<void> send_keys(const std::vector<std::vector<std::uint32_t>>& chords);

    // "clipboard" or "primary"; text only.
    Result<std::string> selection_text(const char* which);
    Result<void> set_selection_text(const char* which, const std::string& text);
    Result<SelectionState> selection_state();

    Result<ShellWindow> focused_window();
    // id 0 in the answer: the window is gone.
    Result<ShellWindow> window(std::uint64_t id);
    // Asks the shell to focus the window; true when it has the focus already.
    Result<bool> activate(std::uint64_t id);

    // Writes the screen as it is now to `png_path`, then lets the user drag a
    // rectangle over it (Escape cancels); blocks until then (at most 2 min).
    Result<PickedArea> pick_area(const std::string& png_path);

    // Signals meant for this app (the extension sends them to its subscribers only).
    void on_activated(std::function<void(std::uint32_t action)> handler);
    void on_focus_changed(std::function<void()> handler);

private:
    Result<std::shared_ptr<portal::PortalBus>> bus();
    Result<GVariantHolder> call(const char* method, GVariant* params, const GVariantType* reply,
                                std::chrono::milliseconds bound = std::chrono::seconds(5));

    Connect connect_;
    std::mutex mutex_;
    std::shared_ptr<portal::PortalBus> bus_;
    bool subscribed_ = false;
    std::mutex handlers_mutex_;  // apart: handlers run on the bus thread, which bus() waits for
    std::function<void(std::uint32_t)> activated_;
    std::function<void()> focus_changed_;
    portal::Subscription activated_sub_, focus_sub_;
};

// The accelerator text GNOME's grab takes ("<Control><Alt>t") for one of
// the pages' accelerators; fails for a key without a name.
Result<std::string> shell_accelerator(const std::string& accelerator);

}  // namespace quillbox::gnome
