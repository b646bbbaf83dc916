#include "offline/apertium.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>
#include <unistd.h>

#include "automation/child_process.h"

namespace quillbox::offline {
namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (need == 0 || (need == 2 && c < 0xC2) || i + need > s.size()) return 0;
    for (std::size_t k = 1; k < need; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return need;
}

// Bytes of `s` that are not part of valid UTF-8, and NUL bytes.
std::size_t non_text_bytes(const std::string& s) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence(s, i);
        if (n == 0) {
            ++bad;
            ++i;
        } else {
            if (s[i] == '\0') ++bad;
            i += n;
        }
    }
    return bad;
}

std::string size_text(std::size_t bytes) {
    char buf[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else
        std::snprintf(buf, sizeof buf, "%zu KB", (bytes + 1023) / 1024);
    return buf;
}

// The first line of the program's error output, at most 200 characters.
std::string first_error_line(const std::string& err) {
    std::string line;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        line = err.substr(start, end - start);
        line.erase(0, line.find_first_not_of(" \t\r"));
        if (!line.empty()) break;
        start = end + 1;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > 200) line = line.substr(0, 199) + "…";
    return non_text_bytes(line) ? std::string("(error output that is not text)") : line;
}

std::string seconds_text(std::chrono::milliseconds ms) {
    const long long s = (ms.count() + 999) / 1000;
    return std::to_string(s) + " s";
}

}  // namespace

ApertiumSetup ApertiumSetup::from_environment() {
    ApertiumSetup setup;
    setup.data_dir = env_or("APERTIUM_DATADIR", setup.data_dir);
    return setup;
}

bool is_mode_name(const std::string& name) {
    static const std::regex pattern("[a-z]{2,3}(_[A-Za-z0-9]+)?-[a-z]{2,3}(_[A-Za-z0-9]+)?");
    return name.size() <= 40 && std::regex_match(name, pattern);
}

std::vector<std::string> installed_modes(const std::string& data_dir) {
    std::vector<std::string> modes;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(data_dir) / "modes", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".mode") continue;
        std::error_code file_ec;
        if (!fs::is_regular_file(p, file_ec)) continue;
        const std::string name = p.stem().string();
        if (is_mode_name(name)) modes.push_back(name);
    }
    std::sort(modes.begin(), modes.end());
    return modes;
}

bool program_found(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const std::string path = env_or("PATH", "/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end > start ? path.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string desktop_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = env_or(name, "");
        if (v.empty()) continue;
        if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return "";
        const std::size_t cut = v.find_first_of("_.@");
        std::string lang = v.substr(0, cut);
        for (char c : lang)
            if (c < 'a' || c > 'z') return "";
        return lang;
    }
    return "";
}

std::string input_problem(const std::string& text) {
    if (text.size() > kMaxInputBytes) {
        return "The text is too long for offline translation: " + size_text(text.size()) + ", at most " +
               size_text(kMaxInputBytes) + " at once. Select less text and try again.";
    }
    // Clipboard contents that are not text: NUL bytes, broken UTF-8, or
    // control characters beyond tabs and line breaks in more than one
    // character of a hundred.
    std::size_t controls = 0;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F) ++controls;
    if (non_text_bytes(text) > 0 || controls * 100 > text.size()) {
        return "The selection is not plain text (it holds binary data): offline translation takes text only.";
    }
    return "";
}

std::optional<Error> request_problem(const ApertiumSetup& setup, const std::string& mode, const std::string& text) {
    if (!is_mode_name(mode)) return make_error("There is no offline language pair named \"" + mode + "\".");
    if (auto problem = input_problem(text); !problem.empty())
        return make_error(problem, text.size() > kMaxInputBytes ? ErrorKind::too_large : ErrorKind::none);
    const fs::path mode_file = fs::path(setup.data_dir) / "modes" / (mode + ".mode");
    std::error_code ec;
    if (!fs::is_regular_file(mode_file, ec)) {
        return make_error("The offline language pair " + mode + " is not installed (no " + mode_file.string() + ").");
    }
    return std::nullopt;
}

bool is_text(const std::string& bytes) { return non_text_bytes(bytes) == 0; }

std::string trim_answer(std::string out) {
    // Apertium leaves a space where it dropped a pronoun at the start, and a
    // line break at the end; the page puts the selection's own spacing back.
    const char* space = " \t\r\n\f\v";
    const std::size_t first = out.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    out.erase(0, first);
    out.erase(out.find_last_not_of(space) + 1);
    return out;
}

Result<std::string> translate(const ApertiumSetup& setup, const std::string& mode, const std::string& text,
                              const TranslateOptions& options) {
    if (auto problem = request_problem(setup, mode, text)) return *problem;
    return run_command(setup, mode, text, options, options.timeout);
}

Result<std::string> run_command(const ApertiumSetup& setup, const std::string& mode, const std::string& text,
                                const TranslateOptions& options, std::chrono::milliseconds bound) {
    std::vector<std::string> argv{setup.program, "-d", setup.data_dir};
    if (!options.keep_marks) argv.push_back("-u");
    argv.push_back(mode);
    automation::ProcessLimits limits;
    limits.timeout = bound;
    // A translation is about as long as its text; far more is a program gone wrong.
    limits.max_output = 8 * text.size() + 64 * 1024;
    limits.cancel = options.cancel;
    // Apertium's tools read and write UTF-8 whatever the desktop's language;
    // a session locale that is not generated would make them refuse to start.
    limits.env = {"LC_ALL=C.UTF-8"};
    const automation::ProcessOutcome run = automation::run_process_with_input(argv, text, limits);

    const std::string pair = " (pair " + mode + ")";
    if (!run.started()) {
        if (run.start_errno == ENOENT)
            return make_error("Apertium is not installed: install the Debian package apertium.", ErrorKind::start);
        return make_error("Apertium could not be started: " + automation::os_error_text(run.start_errno),
                          ErrorKind::start);
    }
    if (run.cancelled) return make_error("Translation cancelled", ErrorKind::cancelled);
    if (run.timed_out) {
        return make_error("Offline translation did not finish within " + seconds_text(options.timeout) +
                              " and was stopped" + pair + ".",
                          ErrorKind::timeout);
    }
    if (run.too_much_output) {
        return make_error("Apertium answered with far more than a translation and was stopped" + pair + ".");
    }
    if (!run.exited) {
        const char* name = strsignal(run.term_signal);
        return make_error("Apertium stopped unexpectedly (signal " + std::to_string(run.term_signal) +
                          (name ? std::string(", ") + name : std::string()) + ")" + pair + ".");
    }
    const std::string why = first_error_line(run.err);
    if (run.exit_status != 0) {
        return make_error("Apertium failed" + pair + ", exit status " + std::to_string(run.exit_status) +
                          (why.empty() ? std::string(".") : ": " + why));
    }
    if (non_text_bytes(run.out) > 0) {
        return make_error("Apertium answered with something that is not text" + pair + ".");
    }
    std::string out = trim_answer(run.out);
    if (out.empty() && !trim_answer(text).empty()) {
        return make_error(why.empty() ? "Apertium gave no translation" + pair + "."
                                      : "Apertium gave no translation" + pair + ": " + why);
    }
    return out;
}

}  // namespace quillbox::offline
