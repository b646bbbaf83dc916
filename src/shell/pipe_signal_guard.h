// SIGPIPE blocked on this thread while it writes to a child or a pipeline
// that may have gone: the write fails with EPIPE instead, and a signal left
// pending is taken back before the mask is restored.
#pragma once

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace quillbox {

class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalGuard() {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
};

}  // namespace quillbox
