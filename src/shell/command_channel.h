// The twelve host commands: exact, case-sensitive names; arguments decoded
// before the body is queued; each body a task of its own on the worker pool.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/json.h"
#include "shell/result.h"
#include "shell/worker_pool.h"

namespace quillbox {

using CommandBody = std::function<Result<Json>()>;
// Reads the members the command needs and returns the body to run, or the
// argument error. Members the command does not read are never inspected.
using CommandDecoder = std::function<Result<CommandBody>(const Json& args)>;

class CommandChannel {
public:
    explicit CommandChannel(WorkerPool& pool) : pool_(pool) {}

    void add(const std::string& name, CommandDecoder decoder);
    bool has(const std::string& name) const { return commands_.count(name) != 0; }
    std::size_t size() const { return commands_.size(); }

    // Decodes synchronously; on success runs the body on the pool and calls
    // done from the worker. Errors from matching or decoding call done at once.
    void dispatch(const std::string& name, const Json& args, std::function<void(Result<Json>)> done) const;

    // Sees every call before it is matched (name, arguments), on the caller's
    // thread. For diagnostics; set before the loop runs.
    void set_observer(std::function<void(const std::string&, const Json&)> observer) { observer_ = std::move(observer); }

private:
    WorkerPool& pool_;
    std::map<std::string, CommandDecoder> commands_;
    std::function<void(const std::string&, const Json&)> observer_;
};

}  // namespace quillbox
