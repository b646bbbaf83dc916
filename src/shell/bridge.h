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

// A page's message, parsed once: the transport routes on `kind` (a window drag
// is the transport's own business), the bridge handles the rest.
struct BridgeCall {
    std::string kind;
    std::string name;
    Json args;  // always an object
};

class Bridge {
public:
    Bridge(CommandChannel& commands, ServiceRouter& services, EventBus& bus, WorkerPool& pool)
        : commands_(commands), services_(services), bus_(bus), pool_(pool) {}

    // A message text as a call; the error is the reply to send when it is not one.
    static Result<BridgeCall> parse(const std::string& message);

    // Handles one call from `page`; `answer` receives the reply text,
    // exactly once, from any thread.
    void handle(BridgeCall call, const PageRef& page, std::function<void(std::string)> answer);
    // parse, then handle.
    void handle(const std::string& message, const PageRef& page, std::function<void(std::string)> answer);

    static std::string encode(const Result<Json>& outcome);
    // The same, moving the value out (answers may be megabytes).
    static std::string encode(Result<Json>&& outcome);

private:
    CommandChannel& commands_;
    ServiceRouter& services_;
    EventBus& bus_;
    WorkerPool& pool_;
};

}  // namespace quillbox
