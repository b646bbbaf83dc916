// MainThread on the GLib default main context (the GTK main loop).
#pragma once

#include <thread>

#include "shell/main_thread.h"

namespace quillbox {

class GlibMainThread final : public MainThread {
public:
    // Must be constructed on the thread that runs the main loop.
    GlibMainThread();
    void post(std::function<void()> fn) override;
    void invoke_and_wait(std::function<void()> fn) override;
    bool is_main_thread() const override;

private:
    std::thread::id main_id_;
};

}  // namespace quillbox
