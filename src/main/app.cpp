#include "main/app.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/window_commands.h"
#include "main/automation_factory.h"
#include "main/command_table.h"
#include "main/identity.h"
#include "main/platform_services.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/holders.h"
#include "services/opener.h"
#include "services/routes.h"
#include "shell/bridge.h"
#include "shell/command_channel.h"
#include "shell/event_bus.h"
#include "shell/glib_main_thread.h"
#include "shell/service_router.h"
#include "shell/worker_pool.h"
#include "tray/tray_menu.h"

#ifndef QUILLBOX_PAGE_BASE
#define QUILLBOX_PAGE_BASE "quillbox://app/"
#endif

extern "C" GResource* quillbox_icons_get_resource(void);

namespace quillbox {
namespace {

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "%s: fatal: %s\n", identity::kProductName, what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// "Quit" ends the process at once: no exit request, nothing saved.
[[noreturn]] void quit_now() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

GBytesHolder icon_bytes(const char* name) {
    std::string path = std::string("/com/lumotranslate/app/icons/") + name;
    return GBytesHolder(
        g_resource_lookup_data(quillbox_icons_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

GdkPixbuf* load_icon(const char* name) {
    GBytesHolder bytes = icon_bytes(name);
    if (!bytes) return nullptr;
    GObjectHolder<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    return gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
}

// The status-bar service reads images from files: write the embedded ones
// into the per-user runtime folder once per start.
std::string icon_file(const char* name) {
    const char* runtime = g_get_user_runtime_dir();
    std::filesystem::path dir = std::filesystem::path(runtime) / identity::kIdentifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / name;
    GBytesHolder bytes = icon_bytes(name);
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    g_file_set_contents(file.c_str(), data, static_cast<gssize>(size), nullptr);
    return file.string();
}

}  // namespace

int run_app(int argc, char** argv, const AppExtension& extension) {
    // Global shortcuts and synthesized keys need X11; XWayland covers Wayland sessions.
    gdk_set_allowed_backends("x11");
    g_set_prgname(identity::kPackageName);
    g_set_application_name(identity::kProductName);
    // Launch arguments are not read ("--minimized" starts like any start).
    int gtk_argc = 1;
    char** gtk_argv = argv;
    if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
        fatal("cannot open the X11 display (is DISPLAY set to a running X server?)");
    }
    (void)argc;

    static GlibMainThread main_thread;
    static WorkerPool pool(32);
    static ServiceRouter router;
    static EventBus bus;
    static CommandChannel commands(pool);
    static Bridge bridge(commands, router, bus, pool);

    // Platform services, registered in their fixed order.
    static ServiceSet services = make_platform_services(main_thread);
    register_service_routes(router, services);

    static auto automation = make_desktop_automation();
    static auto sounds = make_sound_cues();
    if (!automation || !sounds) fatal("desktop automation could not be set up");

    GdkPixbuf* window_icon = load_icon("32x32.png");
    if (!window_icon) fatal("the default window icon (icons/32x32.png) is missing");
    gtk_window_set_default_icon(window_icon);

    ShellOptions options;
    options.page_base = QUILLBOX_PAGE_BASE;
    options.open_external = [](const std::string& uri) { return open_external_link(uri); };
    options.on_last_window_closed = [] { gtk_main_quit(); };
    options.window_icon = window_icon;
    static GtkShell shell(main_thread, bridge, bus, options);

    register_host_commands(commands, shell, *automation, *sounds);

    // The configured status item exists before the loop runs.
    create_configured_status_item(icon_file("icon.png"));

    auto tray_choice = [](const std::string& id) { handle_tray_choice(id, shell, quit_now); };
    AppHandles handles{main_thread, shell, commands, bus, tray_choice};
    if (extension) extension(handles);

    // When the loop is ready: the settings window, then the start-up hook.
    main_thread.post([tray_choice] {
        WindowSpec settings = settings_window_spec(480);
        if (auto r = shell.create(settings); !r) fatal("cannot create the settings window: " + r.error().message);
        if (auto r = create_menu_status_item(icon_file("32x32.png"), tray_choice); !r) {
            fatal("start-up hook failed: " + r.error().message);
        }
        automation->start_app_monitor();
    });

    gtk_main();
    // The loop ended because the last window closed. The app monitor and any
    // command still running on a worker use the objects above: end here rather
    // than destroy them under those threads.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace quillbox
