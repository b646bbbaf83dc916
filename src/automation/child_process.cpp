#include "automation/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "shell/pipe_signal_guard.h"

extern char** environ;

namespace quillbox::automation {
namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Pipes are close-on-exec so that children started concurrently by other
// threads never inherit our ends (an inherited write end would keep the
// reader waiting for EOF).
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

class SpawnAttr {
public:
    // own_group: the child leads a new process group, so that a kill of the
    // group reaches every process a script started.
    explicit SpawnAttr(bool own_group = false) {
        posix_spawnattr_init(&attr_);
        // Workers may block signals; the child starts with a clean mask and
        // default dispositions for the signals a shell script cares about.
        sigset_t empty, defaults;
        sigemptyset(&empty);
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr_, &empty);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_group) {
            posix_spawnattr_setpgroup(&attr_, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&fa_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
    posix_spawn_file_actions_t* get() { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    v.reserve(argv.size() + 1);
    for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

void wait_for(pid_t pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string os_error_text(int errnum) {
    char buf[256];
    const char* msg = strerror_r(errnum, buf, sizeof buf);  // GNU variant
    return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

ProcessOutcome run_process(const std::vector<std::string>& argv) {
    ProcessOutcome result;
    UniqueFd out_r, out_w, err_r, err_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
        result.start_errno = errno;
        return result;
    }

    FileActions fa;
    posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(fa.get(), out_w.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(fa.get(), err_w.get(), STDERR_FILENO);
    SpawnAttr attr;
    auto args = c_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    out_w.reset();
    err_w.reset();
    if (rc != 0) {
        result.start_errno = rc;
        return result;
    }

    // Drain both pipes together so that a child filling one of them never
    // blocks while we wait on the other.
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[8192];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[k].fd = -1;  // poll ignores negative descriptors
                --open_count;
            }
        }
    }
    out_r.reset();
    err_r.reset();

    int status = 0;
    wait_for(pid, &status);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}

ProcessOutcome run_process_with_input(const std::vector<std::string>& argv, const std::string& input,
                                      const ProcessLimits& limits) {
    using Clock = std::chrono::steady_clock;
    ProcessOutcome result;
    UniqueFd in_r, in_w, out_r, out_w, err_r, err_w;
    if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
        result.start_errno = errno;
        return result;
    }
    ::fcntl(in_w.get(), F_SETFL, ::fcntl(in_w.get(), F_GETFL) | O_NONBLOCK);

    FileActions fa;
    posix_spawn_file_actions_adddup2(fa.get(), in_r.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(fa.get(), out_w.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(fa.get(), err_w.get(), STDERR_FILENO);
    SpawnAttr attr(true);
    auto args = c_argv(argv);
    // The host's environment with the limits' entries in place of its own.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(limits.env.begin(), limits.env.end(), [&](const std::string& over) {
            return over.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), limits.env.begin(), limits.env.end());
    auto envp = c_argv(env_strings);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), envp.data());
    in_r.reset();
    out_w.reset();
    err_w.reset();
    if (rc != 0) {
        result.start_errno = rc;
        return result;
    }

    PipeSignalGuard no_sigpipe;
    const auto deadline = Clock::now() + limits.timeout;
    std::size_t written = 0;
    if (input.empty()) in_w.reset();
    char buf[16384];
    bool kill_group = false;
    while (true) {
        if (limits.cancel && limits.cancel->load()) {
            result.cancelled = kill_group = true;
            break;
        }
        int wait_ms = 20;
        if (limits.timeout.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.timed_out = kill_group = true;
                break;
            }
            if (!limits.cancel) wait_ms = static_cast<int>(std::min<long long>(left, 1000));
        } else if (!limits.cancel) {
            wait_ms = -1;
        }
        pollfd fds[3] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}, {in_w.get(), POLLOUT, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0) break;  // both outputs at their end
        if (::poll(fds, 3, wait_ms) < 0) {
            if (errno == EINTR) continue;
            kill_group = true;
            break;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = (fds[2].revents & POLLOUT) ? ::write(in_w.get(), input.data() + written, input.size() - written)
                                                         : -1;
            if (n > 0) written += static_cast<size_t>(n);
            // Everything written, or the child stopped reading: its input ends here.
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in_w.reset();
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                std::string& sink = k == 0 ? result.out : result.err;
                if (k == 1 && limits.max_errors && sink.size() >= limits.max_errors) continue;
                sink.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (k == 0 ? out_r : err_r).reset();
            }
        }
        if (limits.max_output && result.out.size() > limits.max_output) {
            result.too_much_output = kill_group = true;
            break;
        }
    }
    if (kill_group) ::kill(-pid, SIGKILL);
    in_w.reset();
    out_r.reset();
    err_r.reset();

    // The leader is waited for but left unreaped, so that its group id cannot
    // be reused: then whatever its script left running in the group goes too.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    wait_for(pid, &status);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}

int spawn_process(const std::vector<std::string>& argv) {
    SpawnAttr attr;
    auto args = c_argv(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, attr.get(), args.data(), environ);
    if (rc != 0) return rc;
    // One small waiter per child keeps finished children from piling up as
    // zombies without touching SIGCHLD, which other parts of the process
    // (GLib child watches) rely on.
    try {
        std::thread([pid] {
            int status = 0;
            wait_for(pid, &status);
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        wait_for(pid, &status);  // no thread to spare: reap here rather than leak
    }
    return 0;
}

}  // namespace quillbox::automation
