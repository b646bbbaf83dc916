#include "offline/translator.h"

#include <algorithm>
#include <deque>
#include <filesystem>

#include "automation/child_process.h"

namespace quillbox::offline {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Apertium's tools read and write UTF-8 whatever the desktop's language.
const std::vector<std::string> kToolEnv{"LC_ALL=C.UTF-8"};

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// One run of a small format tool (apertium-destxt, apertium-retxt) on `input`.
std::optional<std::string> format_tool(const char* tool, const std::string& input, Clock::time_point deadline,
                                       const std::atomic<bool>* cancel, bool* cancelled) {
    automation::ProcessLimits limits;
    limits.timeout = std::max(milliseconds(1), left_until(deadline));
    limits.max_output = 8 * input.size() + 64 * 1024;
    limits.cancel = cancel;
    limits.env = kToolEnv;
    const auto run = automation::run_process_with_input({tool}, input, limits);
    if (run.cancelled) *cancelled = true;
    if (!run.succeeded()) return std::nullopt;
    return run.out;
}

}  // namespace

// The requests of one (mode, marks) and its pipeline. The request at the
// front of the queue owns the pipeline; the reaper touches it only when the
// queue is empty.
struct Translator::Lane {
    std::mutex mutex;
    std::condition_variable turn;
    std::deque<std::uint64_t> queue;
    std::uint64_t next_ticket = 0;
    std::unique_ptr<Pipeline> pipeline;
    Clock::time_point last_used = Clock::now();
};

Translator::Translator(ApertiumSetup setup, milliseconds idle) : setup_(std::move(setup)), idle_(idle) {
    reaper_ = std::thread([this] { reap_idle(); });
}

Translator::~Translator() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    reaper_.join();
    lanes_.clear();
}

void Translator::reap_idle() {
    const auto period = std::clamp(idle_ / 4, milliseconds(20), milliseconds(30000));
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        for (auto& [key, lane] : lanes_) {
            std::lock_guard lane_lock(lane->mutex);
            if (lane->queue.empty() && lane->pipeline && Clock::now() - lane->last_used >= idle_)
                lane->pipeline.reset();
        }
    }
}

void Translator::make_room(const Lane* own) {
    std::lock_guard lock(mutex_);
    while (true) {
        std::size_t running = 0;
        Lane* oldest = nullptr;
        Clock::time_point oldest_use;
        for (auto& [key, lane] : lanes_) {
            if (lane.get() == own) continue;
            std::lock_guard lane_lock(lane->mutex);
            if (!lane->queue.empty()) {
                ++running;  // in use: its owner may be starting one
            } else if (lane->pipeline) {
                ++running;
                if (!oldest || lane->last_used < oldest_use) {
                    oldest = lane.get();
                    oldest_use = lane->last_used;
                }
            }
        }
        if (running < kMaxPipelines || !oldest) return;
        std::lock_guard lane_lock(oldest->mutex);
        if (oldest->queue.empty()) oldest->pipeline.reset();
    }
}

std::shared_ptr<Translator::Lane> Translator::lane(const Key& key) {
    std::lock_guard lock(mutex_);
    auto& lane = lanes_[key];
    if (!lane) lane = std::make_shared<Lane>();
    return lane;
}

pid_t Translator::pipeline_group(const std::string& mode, bool keep_marks) {
    auto l = lane({mode, keep_marks});
    std::lock_guard lock(l->mutex);
    return l->queue.empty() && l->pipeline ? l->pipeline->group() : -1;
}

std::size_t Translator::running() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& [key, lane] : lanes_) {
        std::lock_guard lane_lock(lane->mutex);
        // A lane with requests owns its pipeline: counted without touching it.
        if (!lane->queue.empty() || lane->pipeline) ++n;
    }
    return n;
}

Result<std::string> Translator::translate(const std::string& mode, const std::string& text,
                                          const TranslateOptions& options) {
    if (auto problem = request_problem(setup_, mode, text)) return *problem;
    const auto started = Clock::now();
    // A stand-in program has no tools of its own to keep running.
    if (setup_.program == "apertium") {
        auto l = lane({mode, options.keep_marks});
        std::unique_lock lock(l->mutex);
        const std::uint64_t ticket = l->next_ticket++;
        l->queue.push_back(ticket);
        while (l->queue.front() != ticket) {
            if (options.cancel && options.cancel->load()) {
                l->queue.erase(std::find(l->queue.begin(), l->queue.end(), ticket));
                l->turn.notify_all();
                return make_error("Translation cancelled", ErrorKind::cancelled);
            }
            l->turn.wait_for(lock, milliseconds(20));
        }
        lock.unlock();
        auto answer = through_pipeline(*l, mode, text, options, options.timeout * 2 / 3);
        lock.lock();
        l->queue.pop_front();
        l->last_used = Clock::now();
        l->turn.notify_all();
        lock.unlock();
        if (answer) return std::move(*answer);
    }
    const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    return run_command(setup_, mode, text, options, std::max(options.timeout - spent, milliseconds(100)));
}

std::optional<Result<std::string>> Translator::through_pipeline(Lane& lane, const std::string& mode,
                                                                const std::string& text,
                                                                const TranslateOptions& options, milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    const Error cancelled_error = make_error("Translation cancelled", ErrorKind::cancelled);
    if (lane.pipeline && !lane.pipeline->usable()) lane.pipeline.reset();
    if (!lane.pipeline) {
        // The mode's tools with -z and the word-bound blank helpers, as
        // apertium's own script runs them; argv only, from the mode file.
        const std::string mode_file = (std::filesystem::path(setup_.data_dir) / "modes" / (mode + ".mode")).string();
        const auto listed = automation::run_process({"apertium-wblank-mode", "-z", mode_file});
        if (!listed.succeeded()) return std::nullopt;
        const auto commands = parse_mode_pipeline(listed.out, options.keep_marks);
        if (!commands) return std::nullopt;
        make_room(&lane);
        int start_errno = 0;
        lane.pipeline = Pipeline::start(*commands, kToolEnv, &start_errno);
        if (!lane.pipeline) return std::nullopt;
    }
    bool cancelled = false;
    const auto formatted = format_tool("apertium-destxt", text, deadline, options.cancel, &cancelled);
    if (cancelled) return cancelled_error;
    if (!formatted) return std::nullopt;
    auto answer = lane.pipeline->ask(*formatted, std::max(milliseconds(1), left_until(deadline)), options.cancel,
                                     8 * text.size() + 64 * 1024);
    if (answer.status == Pipeline::Status::cancelled) return cancelled_error;
    if (answer.status != Pipeline::Status::answered) {
        lane.pipeline.reset();
        return std::nullopt;
    }
    const auto out = format_tool("apertium-retxt", answer.out, deadline, options.cancel, &cancelled);
    if (cancelled) return cancelled_error;
    if (!out || !is_text(*out)) return std::nullopt;
    std::string trimmed = trim_answer(*out);
    // No translation of a text: the command line finds and words the reason.
    if (trimmed.empty() && !trim_answer(text).empty()) return std::nullopt;
    return trimmed;
}

}  // namespace quillbox::offline
