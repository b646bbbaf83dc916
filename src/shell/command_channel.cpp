#include "shell/command_channel.h"

namespace quillbox {

void CommandChannel::add(const std::string& name, CommandDecoder decoder) { commands_[name] = std::move(decoder); }

void CommandChannel::dispatch(const std::string& name, const Json& args,
                              std::function<void(Result<Json>)> done) const {
    if (observer_) observer_(name, args);
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        done(make_error("Command " + name + " not found"));
        return;
    }
    auto body = it->second(args);
    if (!body) {
        done(body.error());
        return;
    }
    pool_.submit([run = std::move(body).value(), done = std::move(done)] { done(run()); });
}

}  // namespace quillbox
