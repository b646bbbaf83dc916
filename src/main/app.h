// The composition root: builds the shell, the platform services, the command
// channel and the start-up hook, then runs the platform's main loop.
#pragma once

#include <functional>
#include <string>

namespace quillbox {

class MainThread;
class CommandChannel;
class EventBus;
class WindowService;

namespace platform {
class Desktop;
}

// What the app exposes to an optional extension installed before the loop runs
// (the test build's control socket; the shipped app installs nothing).
struct AppHandles {
    MainThread& main;
    platform::Desktop& desktop;
    WindowService& windows;
    CommandChannel& commands;
    EventBus& bus;
    std::function<void(const std::string&)> tray_choice;  // main thread
};

using AppExtension = std::function<void(AppHandles&)>;

int run_app(int argc, char** argv, const AppExtension& extension);

}  // namespace quillbox
