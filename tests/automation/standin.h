// Puts the stand-in `osascript` first on PATH for one test and lets the test
// choose its answer and read back the calls it received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillbox::test {

namespace fs = std::filesystem;

struct StandInCall {
    std::vector<std::string> args;
    std::string stdin_text;
    bool done = false;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

class StandInOsascript {
public:
    StandInOsascript() {
        char tmpl[] = "/tmp/qb-osa.XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        use_path(std::string(QB_STANDIN_BIN_DIR) + ":" + old_path_);
        ::setenv("STANDIN_DIR", dir_.c_str(), 1);
    }
    ~StandInOsascript() {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void use_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
    const fs::path& dir() const { return dir_; }

    void answer(int status, const std::string& out = "", const std::string& err = "") {
        write_file(dir_ / "status", std::to_string(status));
        write_file(dir_ / "stdout", out);
        write_file(dir_ / "stderr", err);
    }
    void answer_after(double seconds) { write_file(dir_ / "sleep", std::to_string(seconds)); }

    std::vector<StandInCall> calls() const {
        std::vector<StandInCall> out;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("call.", 0) != 0 || e.path().extension() != ".args") continue;
            const fs::path stem = dir_ / e.path().stem();
            StandInCall call;
            std::string raw = read_file(e.path());
            size_t pos = 0, nul;
            while ((nul = raw.find('\0', pos)) != std::string::npos) {
                call.args.push_back(raw.substr(pos, nul - pos));
                pos = nul + 1;
            }
            call.stdin_text = read_file(stem.string() + ".stdin");
            call.done = fs::exists(stem.string() + ".done");
            out.push_back(std::move(call));
        }
        return out;
    }

    // Waits (up to a generous limit) until `n` calls have been recorded.
    std::vector<StandInCall> wait_for_calls(size_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto c = calls();
            if (c.size() >= n || std::chrono::steady_clock::now() > deadline) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    fs::path dir_;
    std::string old_path_;
};

}  // namespace quillbox::test
