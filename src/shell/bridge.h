// One call from a page, as carried by the transport: {"kind", "name", "args"}.
// Routes commands, service calls and emits; answers with the wire reply
// {"ok": true, "value": ...} or {"ok": false, "error": text, "code": kind}.
#pragma once

#include <functional>
#include <string>

#include "shell/command_channel.h"
#include "shell/event_bus.h"
#include "shell/service_router.h"
#include "shell/worker_pool.h"

namespace quillbox {

class Bridge {
public:
    Bridge(CommandChannel& commands, ServiceRouter& services, EventBus& bus, WorkerPool& pool)
        : commands_(commands), services_(services), bus_(bus), pool_(pool) {}

    // Handles one message text from `page`; `answer` receives the reply text,
    // exactly once, from any thread.
    void handle(const std::string& message, const PageRef& page, std::function<void(std::string)> answer);

    static std::string encode(const Result<Json>& outcome);

private:
    CommandChannel& commands_;
    ServiceRouter& services_;
    EventBus& bus_;
    WorkerPool& pool_;
};

}  // namespace quillbox
