#include "offline/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/pipe_signal_guard.h"

extern char** environ;

namespace quillbox::offline {
namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}


std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::optional<std::vector<Command>> parse_mode_pipeline(const std::string& text, bool keep_marks) {
    std::vector<Command> stages(1);
    std::string word;
    bool in_word = false;
    auto end_word = [&] {
        if (in_word) stages.back().push_back(word);
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word += text.substr(i + 1, close - i - 1);
            in_word = true;
            i = close;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            end_word();
        } else if (c == '|') {
            end_word();
            if (stages.back().empty()) return std::nullopt;
            stages.emplace_back();
        } else if (c == '$' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            if (text[i + 1] == '1') {
                word += keep_marks ? "-g" : "-n";
                in_word = true;
            }
            ++i;
        } else if (std::strchr("\"\\$`;&<>(){}*?[]~#!=", c) != nullptr) {
            return std::nullopt;
        } else {
            word += c;
            in_word = true;
        }
    }
    end_word();
    if (stages.back().empty()) return std::nullopt;
    return stages;
}

std::unique_ptr<Pipeline> Pipeline::start(const std::vector<Command>& commands, const std::vector<std::string>& env,
                                          int* start_errno) {
    std::unique_ptr<Pipeline> p(new Pipeline());
    *start_errno = 0;
    // The host's environment with `env`'s entries in place of its own.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string& o) { return o.rfind(name, 0) == 0; }))
            env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    auto envp = c_strings(env_strings);

    // Close-on-exec everywhere, so children that other threads start never
    // hold a pipe end open; dup2 onto 0/1/2 clears the flag for our own.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return *start_errno = errno, nullptr;
    int next_in = fds[0];
    p->in_ = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return ::close(next_in), *start_errno = errno, nullptr;
    p->err_ = fds[0];
    int err_w = fds[1];
    ::fcntl(p->in_, F_SETFL, ::fcntl(p->in_, F_GETFL) | O_NONBLOCK);
    ::fcntl(p->err_, F_SETFL, ::fcntl(p->err_, F_GETFL) | O_NONBLOCK);

    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    for (std::size_t k = 0; k < commands.size(); ++k) {
        int out_r = -1, out_w = -1;
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            *start_errno = errno;
            break;
        }
        out_r = fds[0];
        out_w = fds[1];
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, next_in, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out_w, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, err_w, STDERR_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setsigmask(&attr, &empty);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setpgroup(&attr, k == 0 ? 0 : p->group_);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        auto argv = c_strings(commands[k]);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        ::close(next_in);
        ::close(out_w);
        next_in = out_r;
        if (rc != 0) {
            *start_errno = rc;
            break;
        }
        if (k == 0) p->group_ = pid;
        p->pids_.push_back(pid);
    }
    ::close(err_w);
    p->out_ = next_in;
    if (*start_errno != 0) return nullptr;  // the destructor ends what did start
    ::fcntl(p->out_, F_SETFL, ::fcntl(p->out_, F_GETFL) | O_NONBLOCK);
    return p;
}

Pipeline::~Pipeline() {
    if (group_ > 0) ::kill(-group_, SIGKILL);
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    for (pid_t pid : pids_) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool Pipeline::usable() {
    if (broken_) return false;
    for (pid_t pid : pids_) {
        // Whether it ended, leaving it unreaped until the destructor.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) {
            broken_ = true;
            return false;
        }
    }
    return true;
}

void Pipeline::drain_errors() {
    char buf[4096];
    while (err_ >= 0) {
        const ssize_t n = ::read(err_, buf, sizeof buf);
        if (n > 0) continue;
        if (n == 0) close_fd(err_);
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

Pipeline::Answer Pipeline::ask(const std::string& input, std::chrono::milliseconds bound,
                               const std::atomic<bool>* cancel, std::size_t max_output) {
    Answer answer;
    if (broken_) return answer;
    PipeSignalGuard no_sigpipe;
    const std::string data = input + '\0';
    std::size_t written = 0;
    const auto deadline = Clock::now() + bound;
    char buf[16384];
    auto fail = [&](Status s) {
        broken_ = true;
        answer.status = s;
        answer.out.clear();
        return answer;
    };
    while (true) {
        // Answers of cancelled requests come first: skip them, then ours ends at the next NUL.
        for (std::size_t nul; (nul = pending_.find('\0')) != std::string::npos;) {
            std::string piece = pending_.substr(0, nul);
            pending_.erase(0, nul + 1);
            if (owed_ > 0) {
                --owed_;
                continue;
            }
            if (written < data.size()) return fail(Status::ended);  // an answer before our text went in
            answer.status = Status::answered;
            answer.out = std::move(piece);
            return answer;
        }
        if (owed_ == 0 && pending_.size() > max_output) return fail(Status::too_long);
        if (cancel && cancel->load()) {
            if (written < data.size()) return fail(Status::cancelled);
            ++owed_;
            answer.status = Status::cancelled;
            return answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail(Status::timed_out);
        pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {written < data.size() ? in_ : -1, POLLOUT, 0}};
        const int wait_ms = static_cast<int>(std::min<long long>(left, cancel ? 20 : 1000));
        if (::poll(fds, 3, wait_ms) < 0) {
            if (errno == EINTR) continue;
            return fail(Status::ended);
        }
        if (fds[1].revents) drain_errors();
        if (fds[2].revents) {
            const ssize_t n = (fds[2].revents & POLLOUT) ? ::write(in_, data.data() + written, data.size() - written) : -1;
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return fail(Status::ended);
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n > 0) pending_.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return fail(Status::ended);
        }
    }
}

}  // namespace quillbox::offline
