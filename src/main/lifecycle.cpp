#include "main/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "commands/window_commands.h"
#include "platform/desktop.h"
#include "services/notification_service.h"
#include "shell/event_bus.h"
#include "shell/main_thread.h"
#include "shell/window_service.h"

namespace quillbox {
namespace {

constexpr const char* kSettings = "settings";

bool is_flow(const std::string& action) {
    std::string name;
    return action == "translate" || action == "popup" || action == "enhance" || action == "screen-area" ||
           parse_named_action(action, name);
}

}  // namespace

Lifecycle::Lifecycle(MainThread& main, platform::Desktop& desktop, WindowService& windows, EventBus& bus,
                     NotificationService& notifications)
    : main_(main), desktop_(desktop), windows_(windows), bus_(bus), notifications_(notifications) {}

void Lifecycle::start(const LaunchRequest& launch) {
    const std::string action = launch_text(launch);
    // Without a status-bar host a hidden window could only come back through
    // another launch: show it.
    bool quiet = launch.minimized || is_flow(action);
    WindowSpec spec = settings_window_spec(480);
    spec.visible = !(quiet && desktop_.tray_host_present());
    if (auto r = windows_.create(spec); !r) {
        std::fprintf(stderr, "LumoTranslate: fatal: cannot create the settings window: %s\n", r.error().message.c_str());
        std::_Exit(1);
    }
    flows_ready_ = false;
    if (is_flow(action)) run_flow(action);
}

void Lifecycle::handle_action(const std::string& action) {
    if (action.empty() || action == "settings") {
        show_settings(true);
    } else if (action == "quit") {
        quit();
    } else if (is_flow(action)) {
        run_flow(action);
    }
}

void Lifecycle::show_settings(bool visible) {
    if (!windows_.exists(kSettings)) {
        // Re-created after a close, as the tray's "Settings" does.
        WindowSpec spec = settings_window_spec(500);
        spec.visible = visible;
        flows_ready_ = false;
        (void)windows_.create(spec);
        return;
    }
    if (!visible) return;
    (void)windows_.unminimize(kSettings);
    (void)windows_.show(kSettings);
    (void)windows_.focus(kSettings);
}

void Lifecycle::run_flow(const std::string& flow) {
    // The flows run in the settings page, as the shortcuts start them there.
    pending_flow_ = flow;
    if (!windows_.exists(kSettings)) show_settings(!desktop_.tray_host_present());
    deliver_pending_flow();
}

void Lifecycle::deliver_pending_flow() {
    if (pending_flow_.empty() || !flows_ready_) return;
    // A named action goes as {"flow": "action", "name": NAME}; the page finds it by name.
    std::string name;
    if (parse_named_action(pending_flow_, name)) bus_.emit("run-flow", Json{{"flow", kNamedAction}, {"name", name}});
    else bus_.emit("run-flow", Json{{"flow", pending_flow_}});
    pending_flow_.clear();
}

void Lifecycle::quit() {
    if (quitting_) return;
    quitting_ = true;
    // Nobody to wait for without the settings page.
    if (!windows_.exists(kSettings)) exit_now();
    bus_.emit("quit-requested", Json::object());
    std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuitWaitMs));
        main_.post([this] { exit_now(); });
    }).detach();
}

void Lifecycle::menu_quit() {
    if (desktop_.tray_host_present()) {
        (void)windows_.hide(kSettings);
        return;
    }
    quit();
}

void Lifecycle::exit_now() {
    desktop_.before_exit();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

bool Lifecycle::hide_on_close(const std::string& label) {
    // The settings page holds the shortcuts and runs the flows: without a
    // status-bar host, closing its window only hides it.
    if (label == kSettings) return !desktop_.tray_host_present();
    // The flows' windows stay ready for the next flow while that page runs.
    return windows_.exists(kSettings);
}

void Lifecycle::on_hidden(const std::string& label) {
    if (label != kSettings || noticed_ || quitting_ || desktop_.tray_host_present()) return;
    noticed_ = true;
    (void)notifications_.notify(kStillRunningTitle, kStillRunningBody);
}

void Lifecycle::on_destroyed(const std::string& label) {
    if (label == kSettings) flows_ready_ = false;
}

void Lifecycle::on_event(const std::string& event, const Json&) {
    if (event == "quit-ready") {
        main_.post([this] {
            if (quitting_) exit_now();
        });
    } else if (event == "settings-painted") {
        // The flows' windows are made once the settings window is on screen,
        // not before: their pages would slow its first paint down.
        main_.post([this] {
            if (windows_.exists(kSettings)) (void)prepare_flow_windows(windows_);
        });
    } else if (event == "flows-ready") {
        main_.post([this] {
            flows_ready_ = true;
            deliver_pending_flow();
        });
    }
}

}  // namespace quillbox
