// The one dispatcher onto the GTK main thread. Everything that touches GTK,
// GDK or WebKit goes through here when it starts on another thread.
#pragma once

#include <functional>

namespace quillbox {

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queue fn on the main loop and return at once.
    virtual void post(std::function<void()> fn) = 0;
    // Run fn on the main loop and wait for it. Runs fn directly when called on
    // the main thread. Never call from the main thread expecting the loop to spin.
    virtual void invoke_and_wait(std::function<void()> fn) = 0;
    virtual bool is_main_thread() const = 0;
};

}  // namespace quillbox
