#include "shell/event_bus.h"

#include <algorithm>

namespace quillbox {

void EventBus::attach(const PageRef& page) {
    std::lock_guard lock(mutex_);
    pages_.push_back(page);
}

void EventBus::detach(const PageEndpoint* page) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(pages_, [page](const std::weak_ptr<PageEndpoint>& w) {
            auto p = w.lock();
            return !p || p.get() == page;
        });
    }
    page_reset(page);
}

void EventBus::page_reset(const PageEndpoint* page) {
    std::vector<std::function<void(const PageEndpoint*)>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (auto& observer : observers) observer(page);
}

void EventBus::on_page_gone(std::function<void(const PageEndpoint*)> observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void EventBus::emit(const std::string& event, const Json& payload) {
    std::vector<PageRef> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : pages_)
            if (auto p = w.lock(); p && p->alive()) targets.push_back(std::move(p));
    }
    if (host_listener_) host_listener_(event, payload);
    Json message = {{"type", "event"}, {"event", event}};
    if (!payload.is_null()) message["payload"] = payload;
    for (auto& page : targets) page->send(message);
}

std::size_t EventBus::page_count() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(pages_.begin(), pages_.end(), [](auto& w) {
        auto p = w.lock();
        return p && p->alive();
    }));
}

void EventBus::set_host_listener(std::function<void(const std::string&, const Json&)> listener) {
    std::lock_guard lock(mutex_);
    host_listener_ = std::move(listener);
}

}  // namespace quillbox
