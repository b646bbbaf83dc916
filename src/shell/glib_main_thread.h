// MainThread on a GLib main context: the default one (the GTK main loop), or
// the context of a thread of its own (the portal connection's signal thread).
#pragma once

#include <thread>

#include "shell/main_thread.h"

struct _GMainContext;

namespace quillbox {

class GlibMainThread final : public MainThread {
public:
    // The default context; must be constructed on the thread that runs its loop.
    GlibMainThread();
    // `context`, whose loop `owner` runs; holds a reference to it.
    GlibMainThread(_GMainContext* context, std::thread::id owner);
    ~GlibMainThread() override;
    GlibMainThread(const GlibMainThread&) = delete;
    GlibMainThread& operator=(const GlibMainThread&) = delete;

    void post(std::function<void()> fn) override;
    void invoke_and_wait(std::function<void()> fn) override;
    bool is_main_thread() const override;

private:
    _GMainContext* context_ = nullptr;  // null: the default context
    std::thread::id main_id_;
};

}  // namespace quillbox
