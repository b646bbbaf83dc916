#include "main/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/window_commands.h"
#include "main/command_table.h"
#include "platform/desktop.h"
#include "services/opener.h"
#include "services/routes.h"
#include "services/running_flow.h"
#include "shell/bridge.h"
#include "shell/command_channel.h"
#include "shell/event_bus.h"
#include "shell/identity.h"
#include "shell/service_router.h"
#include "shell/worker_pool.h"
#include "tray/tray_menu.h"

#ifndef QUILLBOX_PAGE_BASE
#define QUILLBOX_PAGE_BASE "quillbox://app/"
#endif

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

}  // namespace

int run_app(int argc, char** argv, const AppExtension& extension) {
    auto started = platform::start_desktop(argc, argv);
    if (!started) fatal(started.error().message);
    static std::unique_ptr<platform::Desktop> desktop = std::move(started).value();
    MainThread& main_thread = desktop->main_thread();

    static WorkerPool pool(32);
    static ServiceRouter router;
    static EventBus bus;
    static CommandChannel commands(pool);
    static Bridge bridge(commands, router, bus, pool);

    // Platform services, registered in their fixed order.
    static ServiceSet services = desktop->make_services();
    register_service_routes(router, services);

    // A running translation: Escape and the tray's item cancel it.
    static auto flow = std::make_shared<RunningFlow>(
        services.shortcuts, [] { bus.emit("translation-cancel", Json()); },
        [](bool running) { desktop->main_thread().post([running] { desktop->show_flow_running(running); }); });
    register_flow_routes(router, flow);
    bus.on_page_gone([](const PageEndpoint* page) { flow->page_gone(page); });

    static auto automation = desktop->make_automation();
    static auto sounds = desktop->make_sound_cues();
    if (!automation || !sounds) fatal("desktop automation could not be set up");

    platform::PageOptions pages;
    pages.page_base = QUILLBOX_PAGE_BASE;
    pages.open_external = [](const std::string& uri) { return open_external_link(uri); };
    auto made = desktop->make_window_shell(bridge, bus, std::move(pages));
    if (!made) fatal(made.error().message);
    static WindowService& shell = *made.value();

    register_host_commands(commands, shell, *automation, *sounds);

    // The configured status item exists before the loop runs.
    desktop->create_configured_status_item();

    auto tray_choice = [](const std::string& id) { handle_tray_choice(id, shell, quit_now, [] { flow->cancel(); }); };
    AppHandles handles{main_thread, *desktop, shell, commands, bus, tray_choice};
    if (extension) extension(handles);

    // When the loop is ready: the settings window, then the start-up hook.
    main_thread.post([tray_choice] {
        WindowSpec settings = settings_window_spec(480);
        if (auto r = shell.create(settings); !r) fatal("cannot create the settings window: " + r.error().message);
        if (auto r = desktop->create_menu_status_item(tray_choice); !r) {
            fatal("start-up hook failed: " + r.error().message);
        }
        automation->start_app_monitor();
    });

    desktop->run();
    // The loop ended because the last window closed. The app monitor and any
    // command still running on a worker use the objects above: end here rather
    // than destroy them under those threads.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace quillbox
