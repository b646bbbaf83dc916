// What a platform gives the composition root: its toolkit and main loop, the
// backend its factory picked for each role, the window shell and the status
// items. Each platform folder defines start_desktop(); CMake links one of
// them, so a port adds files under src/platform/<name> and edits nothing here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "automation/automation.h"
#include "platform/backends.h"
#include "services/screen_text.h"
#include "services/service_set.h"
#include "services/speech.h"
#include "shell/bridge.h"
#include "shell/event_bus.h"
#include "shell/main_thread.h"
#include "shell/result.h"
#include "shell/window_service.h"

namespace quillbox::platform {

struct PageOptions {
    // Address the pages load from; must end with '/'.
    std::string page_base;
    // Opens an outside link in the user's browser; false when refused.
    std::function<bool(const std::string&)> open_external;
    // Asked when the user closes a window: true hides it instead (its page lives on).
    std::function<bool(const std::string& label)> hide_on_close;
    // A window was hidden, by a command or by hide_on_close.
    std::function<void(const std::string& label)> on_hidden;
    // A window was destroyed; its page is gone.
    std::function<void(const std::string& label)> on_destroyed;
};

// Every method runs on the main thread, before the loop or on it.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual MainThread& main_thread() = 0;
    // The factory's choice for each role.
    virtual const BackendReport& backends() const = 0;

    // The platform services for the pages, started in their fixed order.
    virtual ServiceSet make_services() = 0;
    virtual std::unique_ptr<DesktopAutomation> make_automation() = 0;
    virtual std::unique_ptr<SoundCues> make_sound_cues() = 0;
    // Text read from an area of the screen the user picks, and speech.
    virtual std::shared_ptr<ScreenText> make_screen_text() = 0;
    virtual std::shared_ptr<Speech> make_speech() = 0;

    // The window service over the bridge; closing the last window ends the loop.
    // Lives as long as the Desktop.
    virtual Result<WindowService*> make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) = 0;

    // The configured status item (image only); a desktop without a status bar only warns.
    virtual void create_configured_status_item() = 0;
    // The menu status item; `on_choice` runs on the main thread with the item's id.
    virtual Result<void> create_menu_status_item(std::function<void(const std::string&)> on_choice) = 0;
    // Shows or hides the menu items that apply only while a translation runs.
    virtual void show_flow_running(bool running) = 0;

    // Requests from later launches of the app and from notifications, on the
    // main thread: an action name ("translate", "popup", "enhance", "settings",
    // "quit") or "" for a plain launch. Set before run().
    virtual void on_remote_action(std::function<void(const std::string& action)> handler) = 0;

    // Whether a status-bar host shows the status items, now. `changed` hears
    // every later change (a host that starts or goes), on the main thread.
    virtual bool tray_host_present() = 0;
    virtual void watch_tray_host(std::function<void(bool present)> changed) = 0;

    // Whether a window that asks not to take the focus (the loading
    // indicator) takes it anyway when shown: GNOME on Wayland, where no
    // overlay layer exists, focuses every new window. A flow then keeps the
    // indicator away from the copy and the paste.
    virtual bool indicator_takes_focus() const = 0;

    // Turns on what this desktop needs from the user for the app to do more
    // (GNOME: the app's Shell extension, installed for the user if needed);
    // the text for the user. Blocks its worker thread; never on the main thread.
    virtual Result<std::string> turn_on_desktop_extension() = 0;

    // Just before the process ends: hands what the app still owns (the
    // clipboard) to the desktop. Returns, or ends the process with status 0
    // when the desktop takes longer than a short bound.
    virtual void before_exit() = 0;

    // Runs the main loop until the last window closes.
    virtual void run() = 0;
};

// Starts the toolkit on the calling thread, which becomes the main thread,
// makes this process the app's one instance and picks each role's backend from
// the session. When another instance already runs, it is handed `action` (as
// for on_remote_action) and the answer holds no desktop: this launch is done.
// The error is the fatal start-up text.
Result<std::unique_ptr<Desktop>> start_desktop(int argc, char** argv, const std::string& action);

// For `--diagnose`: the session as the platform sees it and the backend each
// role would get, as a table for people. Starts nothing.
std::string diagnose_session();

}  // namespace quillbox::platform
