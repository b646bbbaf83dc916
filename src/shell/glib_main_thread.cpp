#include "shell/glib_main_thread.h"

#include <glib.h>

#include <future>

namespace quillbox {

GlibMainThread::GlibMainThread() : main_id_(std::this_thread::get_id()) {}

GlibMainThread::GlibMainThread(GMainContext* context, std::thread::id owner)
    : context_(context ? g_main_context_ref(context) : nullptr), main_id_(owner) {}

GlibMainThread::~GlibMainThread() {
    if (context_) g_main_context_unref(context_);
}

void GlibMainThread::post(std::function<void()> fn) {
    // An idle source waits for the loop even when the caller could run it now:
    // g_main_context_invoke runs fn at once on the loop's thread, and on the
    // caller's thread while no loop runs.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context_);  // wakes the loop if it sleeps in another thread
    g_source_unref(source);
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
