#include "shell/glib_main_thread.h"

#include <glib.h>

#include <future>

namespace quillbox {

GlibMainThread::GlibMainThread() : main_id_(std::this_thread::get_id()) {}

void GlibMainThread::post(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GlibMainThread::invoke_and_wait(std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    post([&] {
        fn();
        done.set_value();
    });
    future.wait();
}

bool GlibMainThread::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

}  // namespace quillbox
