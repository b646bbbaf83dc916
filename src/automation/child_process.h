// Short-lived child processes: run one to completion with its output
// captured, or start one in the background. Safe to call from any thread.
#pragma once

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

    bool started() const { return start_errno == 0; }
    bool succeeded() const { return started() && exited && exit_status == 0; }
};

// Starts argv[0] (looked up on PATH) with standard input on /dev/null, reads
// standard output and standard error to the end and waits for the child.
// No time limit.
ProcessOutcome run_process(const std::vector<std::string>& argv);

// Starts argv[0] (looked up on PATH) with the host's standard streams and
// returns at once; the child is reaped in the background. Returns 0 or the
// errno of the failed start.
int spawn_process(const std::vector<std::string>& argv);

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace quillbox::automation
