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
    // Also tells the observers that the page is gone.
    void detach(const PageEndpoint* page);
    // A page's document went away while its window stays (a reload): the
    // observers hear it; the page stays attached.
    void page_reset(const PageEndpoint* page);
    // Hears every page that went away or was reset; from any thread.
    void on_page_gone(std::function<void(const PageEndpoint*)> observer);
    void emit(const std::string& event, const Json& payload);
    std::size_t page_count();
    // The host's own listener: sees every event emitted, pages' and host's,
    // on the emitting thread. Set before the pages load.
    void set_host_listener(std::function<void(const std::string& event, const Json& payload)> listener);

private:
    std::mutex mutex_;
    std::function<void(const std::string&, const Json&)> host_listener_;
    std::vector<std::weak_ptr<PageEndpoint>> pages_;
    std::vector<std::function<void(const PageEndpoint*)>> observers_;
};

}  // namespace quillbox
