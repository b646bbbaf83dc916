// A MainThread on the default GLib main context, for tests that drive the
// loop themselves with spin_until.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "shell/main_thread.h"

namespace quillbox::test {

class GlibMainThread : public MainThread {
public:
    GlibMainThread() : owner_(std::this_thread::get_id()) {}

    void post(std::function<void()> fn) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)),
            [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_main_context_wakeup(nullptr);
    }

    void invoke_and_wait(std::function<void()> fn) override {
        if (is_main_thread()) {
            fn();
            return;
        }
        std::promise<void> done;
        post([&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == owner_; }

private:
    std::thread::id owner_;
};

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
