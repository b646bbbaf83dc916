// One Apertium mode kept running: its tools started once as a chain of
// processes in null-flush mode (-z), each text followed by a NUL byte and each
// answer ending at one, so the dictionaries are loaded once, not per text.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillbox::offline {

using Command = std::vector<std::string>;

// The commands of a mode's pipeline from the text `apertium-wblank-mode -z`
// prints for a mode file: stages split at "|", words at blanks, '...' taken
// literally, $1 the generator's option (-g keeps the unknown-word marks, -n
// drops them), $2 (the tagger's extra option) left out. Anything else a shell
// would interpret gives nullopt: such a mode is run by the command line.
std::optional<std::vector<Command>> parse_mode_pipeline(const std::string& text, bool keep_marks);

// A running chain: the first command reads from us, each feeds the next, the
// last writes to us; all in one process group, every error output drained.
class Pipeline {
public:
    enum class Status { answered, cancelled, timed_out, ended, too_long };
    struct Answer {
        Status status = Status::ended;
        std::string out;  // the bytes before the NUL that ends the answer
    };

    // Starts every command with `env` ("NAME=value") over the host's
    // environment; nullptr and `start_errno` set when one could not start.
    static std::unique_ptr<Pipeline> start(const std::vector<Command>& commands, const std::vector<std::string>& env,
                                           int* start_errno);
    ~Pipeline();  // kills the group and reaps every process
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sends `input` (no NUL in it) and waits for its answer, at most `bound`
    // or until `cancel` is set. A request cancelled after its text went in
    // leaves its answer owed: the next ask skips it. After any status but
    // answered and cancelled the pipeline is no longer usable.
    Answer ask(const std::string& input, std::chrono::milliseconds bound, const std::atomic<bool>* cancel,
               std::size_t max_output);

    // Whether every process still runs and the pipeline can take a text.
    bool usable();
    pid_t group() const { return group_; }

private:
    Pipeline() = default;
    void drain_errors();

    pid_t group_ = -1;
    std::vector<pid_t> pids_;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;  // bytes read past the last answer's NUL
    int owed_ = 0;         // answers of cancelled requests still to come
    bool broken_ = false;
};

}  // namespace quillbox::offline
