#include "shell/bridge.h"

#include <atomic>
#include <memory>

namespace quillbox {

std::string Bridge::encode(const Result<Json>& outcome) {
    if (outcome.ok()) return encode(Result<Json>(outcome.value()));
    return encode(Result<Json>(outcome.error()));
}

std::string Bridge::encode(Result<Json>&& outcome) {
    Json reply;
    if (outcome.ok()) {
        reply["ok"] = true;
        reply["value"] = std::move(outcome).value();
    } else {
        reply = {{"ok", false}, {"error", outcome.error().message}};
        if (const char* code = error_kind_code(outcome.error().kind)) reply["code"] = code;
    }
    // Replace invalid UTF-8 rather than throwing: texts from other programs end up here.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<BridgeCall> Bridge::parse(const std::string& message) {
    OutsideJson parsed = parse_outside_json(message);
    if (parsed.too_deep) return make_error("Bridge message nested too deeply");
    Json& call = parsed.value;
    if (call.is_discarded() || !call.is_object() || !call.contains("kind") || !call["kind"].is_string() ||
        !call.contains("name") || !call["name"].is_string() ||
        (call.contains("args") && !call["args"].is_null() && !call["args"].is_object())) {
        return make_error("Malformed bridge message");
    }
    BridgeCall out;
    out.kind = call["kind"].get<std::string>();
    out.name = call["name"].get<std::string>();
    out.args = call.contains("args") && !call["args"].is_null() ? std::move(call["args"]) : Json::object();
    return out;
}

void Bridge::handle(const std::string& message, const PageRef& page, std::function<void(std::string)> answer) {
    auto call = parse(message);
    if (!call) {
        answer(encode(Result<Json>(call.error())));
        return;
    }
    handle(std::move(call).value(), page, std::move(answer));
}

void Bridge::handle(BridgeCall call, const PageRef& page, std::function<void(std::string)> answer) {
    const std::string& kind = call.kind;
    std::string name = std::move(call.name);
    Json args = std::move(call.args);

    // Each call completes exactly once even if a handler misbehaves.
    auto once = std::make_shared<std::atomic_bool>(false);
    auto done = [answer = std::move(answer), once](Result<Json> outcome) {
        if (once->exchange(true)) return;
        answer(encode(std::move(outcome)));
    };

    if (kind == "command") {
        commands_.dispatch(name, args, std::move(done));
    } else if (kind == "service") {
        pool_.submit([this, name, args = std::move(args), page, done = std::move(done)]() mutable {
            services_.call(name, args, page, std::move(done));
        });
    } else if (kind == "emit") {
        bus_.emit(name, args.contains("payload") ? args["payload"] : Json());
        done(Json());
    } else {
        done(make_error("Unknown call kind: " + kind));
    }
}

}  // namespace quillbox
