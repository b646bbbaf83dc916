#include "services/running_flow.h"

#include <cstdio>

#include "shell/args.h"
#include "shell/identity.h"

namespace quillbox {

RunningFlow::RunningFlow(std::shared_ptr<GlobalShortcuts> shortcuts, std::function<void()> cancel_flow,
                         std::function<void(bool)> changed)
    : shortcuts_(std::move(shortcuts)), cancel_flow_(std::move(cancel_flow)), changed_(std::move(changed)) {}

void RunningFlow::set_running(bool running, const PageRef& page) {
    {
        std::lock_guard lock(mutex_);
        owner_ = running ? page.get() : nullptr;
    }
    apply(running);
}

void RunningFlow::page_gone(const PageEndpoint* page) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || page != owner_) return;
        owner_ = nullptr;
    }
    apply(false);
}

// The grab calls run on the main thread and are not made under the lock: the
// Escape listener there calls cancel(), which takes it.
void RunningFlow::apply(bool running) {
    bool changed;
    bool warn = false;
    {
        std::lock_guard lock(mutex_);
        changed = running_ != running;
        running_ = running;
    }
    if (running) {
        // Taken again even when running already: a grab lost to another
        // client in between is retried.
        auto held = shortcuts_->hold_cancel_key([this] { cancel(); });
        if (!held) {
            std::lock_guard lock(mutex_);
            warn = !warned_;
            warned_ = true;
            if (warn)
                std::fprintf(stderr, "%s: Escape cannot cancel translations: %s\n", identity::kProductName,
                             held.error().message.c_str());
        }
    } else {
        shortcuts_->release_cancel_key();
    }
    if (changed && changed_) changed_(running);
}

void RunningFlow::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
    }
    if (cancel_flow_) cancel_flow_();
}

bool RunningFlow::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void register_flow_routes(ServiceRouter& router, std::shared_ptr<RunningFlow> flow) {
    router.add("flow.set_running", [flow](const Json& args, const PageRef& page, Reply reply) {
        auto running = args::optional_bool(args, "flow.set_running", "running");
        if (!running) {
            reply(running.error());
            return;
        }
        if (!running.value()) {
            reply(make_error("command flow.set_running missing required key running"));
            return;
        }
        flow->set_running(*running.value(), page);
        reply(Json(nullptr));
    });
}

}  // namespace quillbox
