// The Linux desktop: GTK start-up on GDK's X11 backend, the app's one instance
// (a GtkApplication on the session bus), the GLib main loop, the embedded
// icons, GTK/WebKitGTK windows, the AppIndicator status items and whether a
// status-bar host shows them, with each role's backend picked by the factory
// (backend_factory.h).
#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/tray_presence.h"
#include "platform/linux/wayland/overlay.h"
#include "shell/glib_main_thread.h"

typedef struct _GtkApplication GtkApplication;

namespace quillbox::platform {

class LinuxDesktop final : public Desktop {
public:
    // After GTK is initialised and `app` registered as the primary instance,
    // on the thread that runs the loop. Takes the reference to `app`.
    LinuxDesktop(BackendReport report, GtkApplication* app);

    MainThread& main_thread() override { return main_; }
    const BackendReport& backends() const override { return report_; }
    Result<std::string> turn_on_desktop_extension() override;
    ServiceSet make_services() override;
    std::unique_ptr<DesktopAutomation> make_automation() override;
    std::unique_ptr<SoundCues> make_sound_cues() override;
    std::shared_ptr<ScreenText> make_screen_text() override;
    std::shared_ptr<Speech> make_speech() override;
    Result<WindowService*> make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) override;
    void create_configured_status_item() override;
    Result<void> create_menu_status_item(std::function<void(const std::string&)> on_choice) override;
    void show_flow_running(bool running) override;
    void on_remote_action(std::function<void(const std::string&)> handler) override;
    bool tray_host_present() override { return tray_.present(); }
    bool indicator_takes_focus() const override { return !wl::overlay_available(); }
    void watch_tray_host(std::function<void(bool)> changed) override { tray_.on_change(std::move(changed)); }
    void before_exit() override;
    void run() override;

    // The GTK window shell, null before make_window_shell. For the test harness.
    GtkShell* shell() { return shell_.get(); }

    // Where the app's actions arrive (main thread).
    void dispatch_action(const std::string& action);

private:
    BackendReport report_;
    GtkApplication* app_;
    GlibMainThread main_;
    TrayPresence tray_;
    std::unique_ptr<GtkShell> shell_;
    std::function<void(const std::string&)> action_handler_;
};

}  // namespace quillbox::platform
