// Short-lived child processes: run one to completion with its output
// captured, or start one in the background. Safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillbox::automation {

struct ProcessOutcome {
    int start_errno = 0;         // non-zero: the process could not be started
    bool exited = false;         // ended through exit() rather than a signal
    int exit_status = -1;
    int term_signal = 0;
    std::string out;             // raw bytes of standard output
    std::string err;             // raw bytes of standard error
    bool timed_out = false;      // ended by its ProcessLimits::timeout
    bool too_much_output = false;  // ended: standard output passed ProcessLimits::max_output
    bool cancelled = false;      // ended because ProcessLimits::cancel was set

    bool started() const { return start_errno == 0; }
    bool succeeded() const { return started() && exited && exit_status == 0; }
};

// Starts argv[0] (looked up on PATH) with standard input on /dev/null, reads
// standard output and standard error to the end and waits for the child.
// No time limit.
ProcessOutcome run_process(const std::vector<std::string>& argv);

// Bounds of run_process_with_input; zero means none.
struct ProcessLimits {
    std::chrono::milliseconds timeout{0};
    std::size_t max_output = 0;                  // bytes of standard output
    std::size_t max_errors = 64 * 1024;          // bytes of standard error kept (the rest is read and dropped)
    const std::atomic<bool>* cancel = nullptr;   // checked every 20 ms
    std::vector<std::string> env;                // "NAME=value" set for the child over the host's own
};

// Like run_process, but `input` is written to the child's standard input
// (then closed) while its output is read. The child runs in a process group
// of its own: past a limit, or on cancel, the whole group is killed (a shell
// script's pipeline with it) and the outcome says which limit ended it.
// Never blocks past the timeout plus the time the kill takes.
ProcessOutcome run_process_with_input(const std::vector<std::string>& argv, const std::string& input,
                                      const ProcessLimits& limits);

// Starts argv[0] (looked up on PATH) with the host's standard streams and
// returns at once; the child is reaped in the background. Returns 0 or the
// errno of the failed start.
int spawn_process(const std::vector<std::string>& argv);

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace quillbox::automation
