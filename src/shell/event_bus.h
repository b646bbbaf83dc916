// The event bus between pages: an emitted event reaches every live page, the
// emitter's included; each page's bridge hands it to its own listeners.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/json.h"
#include "shell/page_endpoint.h"

namespace quillbox {

class EventBus {
public:
    void attach(const PageRef& page);
    void detach(const PageEndpoint* page);
    void emit(const std::string& event, const Json& payload);
    std::size_t page_count();
    // The host's own listener: sees every event emitted, pages' and host's,
    // on the emitting thread. Set before the pages load.
    void set_host_listener(std::function<void(const std::string& event, const Json& payload)> listener);

private:
    std::mutex mutex_;
    std::function<void(const std::string&, const Json&)> host_listener_;
    std::vector<std::weak_ptr<PageEndpoint>> pages_;
};

}  // namespace quillbox
