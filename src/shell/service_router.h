// Platform-service routes for the pages ("clipboard.read_text", "http.request", ...).
// Kept apart from the twelve host commands so that an unknown command name can
// never reach a service.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/json.h"
#include "shell/page_endpoint.h"
#include "shell/result.h"

namespace quillbox {

// Completes a call exactly once, from any thread.
using Reply = std::function<void(Result<Json>)>;

// A route handler runs on a worker thread. It may call reply before returning
// or keep it and call it later (for example when a transfer ends).
using ServiceHandler = std::function<void(const Json& args, const PageRef& page, Reply reply)>;

class ServiceRouter {
public:
    void add(const std::string& name, ServiceHandler handler);
    bool has(const std::string& name) const;
    // Unknown names reply with an error; the handler is not called.
    void call(const std::string& name, const Json& args, const PageRef& page, Reply reply) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ServiceHandler> routes_;
};

}  // namespace quillbox
