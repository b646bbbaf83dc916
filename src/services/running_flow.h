// Whether a translation flow runs, as the settings page reports it
// (`flow.set_running`). While one runs, Escape is taken from the desktop and
// the status-bar menu offers "Cancel translation"; either cancels the flow.
// Escape is given back the moment the flow ends or its page goes away.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "services/global_shortcuts.h"
#include "shell/page_endpoint.h"
#include "shell/service_router.h"

namespace quillbox {

class RunningFlow {
public:
    // `cancel_flow` tells the pages to cancel (the "translation-cancel"
    // event); `changed` hears every change of the running state (the tray's
    // item). Both may be called from any thread.
    RunningFlow(std::shared_ptr<GlobalShortcuts> shortcuts, std::function<void()> cancel_flow,
                std::function<void(bool running)> changed);

    // From `page`; false from any page ends the running state.
    void set_running(bool running, const PageRef& page);
    // The page that set the state went away (closed or reloaded): as if it
    // had reported the end.
    void page_gone(const PageEndpoint* page);
    // The user asked to cancel (Escape, the tray item): passed to the pages
    // while a flow runs, ignored otherwise.
    void cancel();
    bool running() const;

private:
    void apply(bool running);

    std::shared_ptr<GlobalShortcuts> shortcuts_;
    std::function<void()> cancel_flow_;
    std::function<void(bool)> changed_;
    mutable std::mutex mutex_;
    bool running_ = false;
    const PageEndpoint* owner_ = nullptr;  // compared only, never called
    bool warned_ = false;
};

// The route `flow.set_running` {running: boolean} -> null.
void register_flow_routes(ServiceRouter& router, std::shared_ptr<RunningFlow> flow);

}  // namespace quillbox
