// Driving the default GLib main context from a test: the thread that runs
// the test is the main thread (construct GlibMainThread there), and work posted
// to it runs only while the test spins the context.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "shell/glib_main_thread.h"

namespace quillbox::test {

// Runs the default main context until pred() holds or the time is up.
inline bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the loop for a while (to see that nothing arrives).
inline void spin_for(std::chrono::milliseconds d) {
    spin_until([] { return false; }, d);
}

}  // namespace quillbox::test
