// The Linux desktop: GTK start-up on GDK's X11 backend, the GLib main loop,
// the embedded icons, GTK/WebKitGTK windows and the AppIndicator status items,
// with each role's backend picked by the factory (backend_factory.h).
#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/linux/gtk_shell.h"
#include "shell/glib_main_thread.h"

namespace quillbox::platform {

class LinuxDesktop final : public Desktop {
public:
    // After GTK is initialised, on the thread that runs the loop.
    explicit LinuxDesktop(BackendReport report);

    MainThread& main_thread() override { return main_; }
    const BackendReport& backends() const override { return report_; }
    ServiceSet make_services() override;
    std::unique_ptr<DesktopAutomation> make_automation() override;
    std::unique_ptr<SoundCues> make_sound_cues() override;
    Result<WindowService*> make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) override;
    void create_configured_status_item() override;
    Result<void> create_menu_status_item(std::function<void(const std::string&)> on_choice) override;
    void show_flow_running(bool running) override;
    void run() override;

    // The GTK window shell, null before make_window_shell. For the test harness.
    GtkShell* shell() { return shell_.get(); }

private:
    BackendReport report_;
    GlibMainThread main_;
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace quillbox::platform
