#include "shell/service_router.h"

namespace quillbox {

void ServiceRouter::add(const std::string& name, ServiceHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[name] = std::move(handler);
}

bool ServiceRouter::has(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return routes_.count(name) != 0;
}

void ServiceRouter::call(const std::string& name, const Json& args, const PageRef& page, Reply reply) const {
    ServiceHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(name);
        if (it != routes_.end()) handler = it->second;
    }
    if (!handler) {
        reply(make_error("Unknown service route: " + name));
        return;
    }
    handler(args, page, std::move(reply));
}

}  // namespace quillbox
