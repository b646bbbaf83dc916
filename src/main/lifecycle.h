// The app's life after start-up: the settings window at start, requests from
// later launches, the exit rule and "Quit", and the way back to a hidden
// window on a desktop without a status-bar host. Neutral: it reaches the
// desktop only through the platform contract.
#pragma once

#include <functional>
#include <string>

#include "main/command_line.h"
#include "shell/json.h"

namespace quillbox {

class MainThread;
class EventBus;
class WindowService;
class NotificationService;

namespace platform {
class Desktop;
}

// Texts of the notice shown the first time the settings window goes away
// while no status-bar host shows the status items.
inline constexpr const char* kStillRunningTitle = "LumoTranslate is still running";
inline constexpr const char* kStillRunningBody =
    "Its shortcuts keep working. Open LumoTranslate again from the applications menu to bring the window back; "
    "choose Quit in its File menu to end it.";

// The settings page answers "quit-requested" with "quit-ready" within this.
inline constexpr int kQuitWaitMs = 1500;

class Lifecycle {
public:
    Lifecycle(MainThread& main, platform::Desktop& desktop, WindowService& windows, EventBus& bus,
              NotificationService& notifications);

    // The settings window of the first launch: hidden when the launch asks for
    // it (--minimized, or a flow) and a status-bar host offers a way back.
    // Then the launch's own action. Main thread.
    void start(const LaunchRequest& launch);

    // A request of a later launch or a notification ("" for a plain launch). Main thread.
    void handle_action(const std::string& action);

    // "Quit" from any menu or launch: "quit-requested" to every page, then the
    // exit as soon as the settings page says "quit-ready", or after kQuitWaitMs.
    void quit();
    // The File menu's "Quit": where the status-bar menu offers "Quit", it only
    // hides the window (its menu's "Hide Window" and "Quit" do the same there).
    void menu_quit();
    // Ends the process with status 0, the clipboard handed over first.
    [[noreturn]] void exit_now();

    // The window shell's questions and reports (main thread).
    bool hide_on_close(const std::string& label);
    void on_hidden(const std::string& label);
    void on_destroyed(const std::string& label);
    // Every event of the bus (any thread).
    void on_event(const std::string& event, const Json& payload);

private:
    void show_settings(bool visible);
    void run_flow(const std::string& flow);
    void deliver_pending_flow();

    MainThread& main_;
    platform::Desktop& desktop_;
    WindowService& windows_;
    EventBus& bus_;
    NotificationService& notifications_;
    bool quitting_ = false;
    bool noticed_ = false;       // the still-running notice was shown
    bool flows_ready_ = false;   // the settings page listens for "run-flow"
    std::string pending_flow_;   // waits for the page
};

}  // namespace quillbox
