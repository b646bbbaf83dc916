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
#include "services/service_set.h"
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

    // The window service over the bridge; closing the last window ends the loop.
    // Lives as long as the Desktop.
    virtual Result<WindowService*> make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) = 0;

    // The configured status item (image only); a desktop without a status bar only warns.
    virtual void create_configured_status_item() = 0;
    // The menu status item; `on_choice` runs on the main thread with the item's id.
    virtual Result<void> create_menu_status_item(std::function<void(const std::string&)> on_choice) = 0;
    // Shows or hides the menu items that apply only while a translation runs.
    virtual void show_flow_running(bool running) = 0;

    // Runs the main loop until the last window closes.
    virtual void run() = 0;
};

// Starts the toolkit on the calling thread, which becomes the main thread, and
// picks each role's backend from the session. The error is the fatal start-up text.
Result<std::unique_ptr<Desktop>> start_desktop(int argc, char** argv);

}  // namespace quillbox::platform
