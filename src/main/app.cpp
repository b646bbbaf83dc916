#include "main/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "commands/window_commands.h"
#include "main/command_line.h"
#include "main/command_table.h"
#include "main/lifecycle.h"
#include "offline/offline_routes.h"
#include "platform/desktop.h"
#include "services/history_routes.h"
#include "services/opener.h"
#include "services/settings_store.h"
#include "services/routes.h"
#include "services/running_flow.h"
#include "services/screen_routes.h"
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

[[noreturn]] void exit_with(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int run_app(int argc, char** argv, const AppExtension& extension) {
    const std::string program = argc > 0 && argv[0] ? argv[0] : identity::kPackageName;
    const LaunchRequest launch = parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!launch.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", identity::kPackageName, launch.error.c_str(), usage_text(program).c_str());
        exit_with(2);
    }
    if (launch.help) {
        std::fputs(usage_text(program).c_str(), stdout);
        exit_with(0);
    }
    if (launch.version) {
        std::printf("%s %s\n", identity::kProductName, identity::kVersion);
        exit_with(0);
    }
    if (launch.diagnose) {
        std::fputs(platform::diagnose_session().c_str(), stdout);
        exit_with(0);
    }

    // A running instance takes the request; this launch then ends with 0.
    auto started = platform::start_desktop(argc, argv, launch_text(launch));
    if (!started) fatal(started.error().message);
    if (!started.value()) exit_with(0);
    // Nothing runs that "--quit" could end.
    if (launch.action == LaunchAction::quit) exit_with(0);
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
    // The history of finished flows, beside the settings; opened at its first use.
    static auto history = std::make_shared<HistoryStore>(default_data_folder() / "history.db");
    register_history_routes(router, history, default_data_folder());

    // A running translation: Escape and the tray's item cancel it.
    static auto flow = std::make_shared<RunningFlow>(
        services.shortcuts, [] { bus.emit("translation-cancel", Json()); },
        [](bool running) { desktop->main_thread().post([running] { desktop->show_flow_running(running); }); });
    register_flow_routes(router, flow);
    register_screen_routes(router, desktop->make_screen_text(), desktop->make_speech());
    bus.on_page_gone([](const PageEndpoint* page) { flow->page_gone(page); });

    // Offline translation: Apertium's modes and program, as apertium finds them.
    offline::register_offline_routes(router, offline::ApertiumSetup::from_environment());

    static auto automation = desktop->make_automation();
    static auto sounds = desktop->make_sound_cues();
    if (!automation || !sounds) fatal("desktop automation could not be set up");

    static Lifecycle* lifecycle = nullptr;
    platform::PageOptions pages;
    pages.page_base = QUILLBOX_PAGE_BASE;
    pages.open_external = [](const std::string& uri) { return open_external_link(uri); };
    pages.hide_on_close = [](const std::string& label) { return lifecycle->hide_on_close(label); };
    pages.on_hidden = [](const std::string& label) { lifecycle->on_hidden(label); };
    pages.on_destroyed = [](const std::string& label) { lifecycle->on_destroyed(label); };
    auto made = desktop->make_window_shell(bridge, bus, std::move(pages));
    if (!made) fatal(made.error().message);
    static WindowService& shell = *made.value();

    static Lifecycle life(main_thread, *desktop, shell, bus, *services.notification);
    lifecycle = &life;
    bus.set_host_listener([](const std::string& event, const Json& payload) { life.on_event(event, payload); });
    desktop->on_remote_action([](const std::string& action) { life.handle_action(action); });
    // The File menu's "Quit".
    router.add("app.quit", [&main_thread](const Json&, const PageRef&, Reply reply) {
        reply(Json());
        main_thread.post([] { life.menu_quit(); });
    });

    // What this desktop session gives each role, for the status bar and the console pane.
    router.add("app.backends", [](const Json&, const PageRef&, Reply reply) {
        const platform::BackendReport& report = desktop->backends();
        Json roles = Json::array();
        for (platform::Role role : platform::kRoles) {
            const platform::RoleBackend entry = report.of(role);
            roles.push_back({{"role", platform::role_name(role)},
                             {"backend", entry.backend},
                             {"missing", entry.missing},
                             {"fallback", entry.fallback}});
        }
        // What cancels a running flow here: Escape anywhere, else the tray's item, else only the app's windows.
        // Both asked of the toolkit, in one trip to the main thread.
        const auto [tray, indicator_takes_focus] = desktop->main_thread().call(
            [] { return std::pair(desktop->tray_host_present(), desktop->indicator_takes_focus()); });
        const char* cancel = report.cancel_key ? "escape" : tray ? "tray" : "none";
        reply(Json{{"summary", report.summary()},
                   {"roles", std::move(roles)},
                   {"advice", report.advice},
                   {"cancel", cancel},
                   {"indicatorTakesFocus", indicator_takes_focus}});
    });

    // GNOME without the app's extension: install it for the user and enable it.
    router.add("app.turn_on_extension", [](const Json&, const PageRef&, Reply reply) {
        reply(desktop->turn_on_desktop_extension().transform([](const std::string& text) { return Json(text); }));
    });

    register_host_commands(commands, shell, *automation, *sounds);

    // The configured status item exists before the loop runs.
    desktop->create_configured_status_item();

    auto tray_choice = [](const std::string& id) {
        handle_tray_choice(id, shell, [] { life.quit(); }, [] { flow->cancel(); });
    };
    AppHandles handles{main_thread, *desktop, shell, commands, bus, tray_choice};
    if (extension) extension(handles);

    // When the loop is ready: the settings window, then the start-up hook.
    main_thread.post([tray_choice, launch] {
        life.start(launch);
        if (auto r = desktop->create_menu_status_item(tray_choice); !r) {
            fatal("start-up hook failed: " + r.error().message);
        }
        automation->start_app_monitor();
    });

    desktop->run();
    // The loop ended because the last window closed. The app monitor and any
    // command still running on a worker use the objects above: end here rather
    // than destroy them under those threads.
    life.exit_now();
}

}  // namespace quillbox
