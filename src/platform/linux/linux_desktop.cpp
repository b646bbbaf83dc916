#include "platform/linux/linux_desktop.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include "platform/linux/appindicator_tray.h"
#include "platform/linux/backend_factory.h"
#include "platform/linux/icons.h"
#include "platform/linux/session.h"
#include "shell/identity.h"
#include "tray/tray_menu.h"

namespace quillbox::platform {

Result<std::unique_ptr<Desktop>> start_desktop(int argc, char** argv) {
    BackendReport report = choose_backends(Session::from_environment());
    // Global shortcuts and synthesized keys need X11; XWayland covers Wayland sessions.
    gdk_set_allowed_backends("x11");
    g_set_prgname(identity::kPackageName);
    g_set_application_name(identity::kProductName);
    // Launch arguments are not read ("--minimized" starts like any start).
    int gtk_argc = 1;
    char** gtk_argv = argv;
    (void)argc;
    if (!report.of(Role::WindowShell).served() || !gtk_init_check(&gtk_argc, &gtk_argv)) {
        return make_error("cannot open the X11 display (is DISPLAY set to a running X server?)");
    }
    if (!report.complete()) return make_error("no backend for every role:\n" + report.describe());
    return std::unique_ptr<Desktop>(std::make_unique<LinuxDesktop>(std::move(report)));
}

LinuxDesktop::LinuxDesktop(BackendReport report) : report_(std::move(report)) {}

ServiceSet LinuxDesktop::make_services() { return platform::make_services(report_, main_); }

std::unique_ptr<DesktopAutomation> LinuxDesktop::make_automation() { return platform::make_automation(report_); }

std::unique_ptr<SoundCues> LinuxDesktop::make_sound_cues() { return platform::make_sound_cues(); }

Result<WindowService*> LinuxDesktop::make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) {
    GdkPixbuf* window_icon = load_icon("32x32.png");
    if (!window_icon) return make_error("the default window icon (icons/32x32.png) is missing");
    gtk_window_set_default_icon(window_icon);

    ShellOptions shell_options;
    shell_options.page_base = std::move(options.page_base);
    shell_options.open_external = std::move(options.open_external);
    shell_options.on_last_window_closed = [] { gtk_main_quit(); };
    shell_options.window_icon = window_icon;
    shell_ = std::make_unique<GtkShell>(main_, bridge, bus, std::move(shell_options));
    return static_cast<WindowService*>(shell_.get());
}

void LinuxDesktop::create_configured_status_item() { quillbox::create_configured_status_item(icon_file("icon.png")); }

Result<void> LinuxDesktop::create_menu_status_item(std::function<void(const std::string&)> on_choice) {
    return quillbox::create_menu_status_item(icon_file("32x32.png"), std::move(on_choice));
}

void LinuxDesktop::show_flow_running(bool running) {
    for (const auto& item : tray_menu_items())
        if (item.while_flow_runs) set_tray_item_visible(item.id, running);
}

void LinuxDesktop::run() { gtk_main(); }

}  // namespace quillbox::platform
