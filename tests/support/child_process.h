// A child process of a test, talked to by lines on its stdin/stdout and ended
// (by its own pid, SIGTERM then wait) with the object.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::test {

class ChildProcess {
public:
    // Starts argv (PATH searched) with `env` added to the environment.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        gchar** envp = g_get_environ();
        for (const auto& e : env) {
            const auto eq = e.find('=');
            envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
        }
        GError* err = nullptr;
        const bool spawned = g_spawn_async_with_pipes(nullptr, args.data(), envp,
                                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                                               G_SPAWN_DO_NOT_REAP_CHILD),
                                                      nullptr, nullptr, &pid_, &in_, &out_, nullptr, &err);
        g_strfreev(envp);
        EXPECT_TRUE(spawned) << argv[0] << ": " << (err ? err->message : "");
        if (err) g_error_free(err);
    }
    ~ChildProcess() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    GPid pid() const { return pid_; }

    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        if (in_ >= 0) (void)!write(in_, text.data(), text.size());
    }

    // The next line of output, or nothing within `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || out_ < 0) return std::nullopt;
            GPollFD fd{out_, G_IO_IN | G_IO_HUP, 0};
            if (g_poll(&fd, 1, static_cast<gint>(left)) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits, at most `limit`, for the process to end; its exit status, or -1.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                g_spawn_close_pid(pid_);
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            g_usleep(10000);
        }
        return -1;
    }

private:
    GPid pid_ = 0;
    gint in_ = -1;
    gint out_ = -1;
    std::string buffer_;
};

}  // namespace quillbox::test
