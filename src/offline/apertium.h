// Offline translation through Apertium: the installed modes (language pairs)
// and one translation by the `apertium` program run as a child process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace quillbox::offline {

// Where Apertium is: the program (looked up on PATH) and its data folder,
// whose modes/ holds one "<pair>.mode" file per installed direction.
struct ApertiumSetup {
    std::string program = "apertium";
    std::string data_dir = "/usr/share/apertium";

    // The data folder as apertium itself finds it: $APERTIUM_DATADIR, else
    // the Debian default.
    static ApertiumSetup from_environment();
};

// Text larger than this is refused before anything runs: about 4 s of work
// for Apertium on an idle machine, well inside the time bound.
inline constexpr std::size_t kMaxInputBytes = 256 * 1024;

// Whether `name` is a mode name as apertium's packages spell them
// ("eng-spa", "en-gl", "spa-eng_US", "hbs_HR-eng"); nothing else is ever
// passed to the program.
bool is_mode_name(const std::string& name);

// The modes installed in `data_dir`/modes, sorted; read afresh on every call.
std::vector<std::string> installed_modes(const std::string& data_dir);

// Whether `program` names an executable on PATH (or is one, given with a slash).
bool program_found(const std::string& program);

// The language of the desktop session from LC_ALL, LC_MESSAGES, LANG
// ("es_ES.UTF-8" → "es"); "" for C, POSIX or none.
std::string desktop_language();

// Why a text cannot be given to Apertium: too large or not text; "" if it can.
std::string input_problem(const std::string& text);

struct TranslateOptions {
    std::chrono::milliseconds timeout{30000};
    // Keep the marks of unknown words ("*word"), for counting them; the
    // translation the user gets is asked for with -u, without them.
    bool keep_marks = false;
    const std::atomic<bool>* cancel = nullptr;
};

// One translation of `text` through the installed mode: the program's
// standard output, its ends trimmed of white space. Every failure is one plain
// sentence naming the pair: not installed, did not finish in time (the
// process group is killed), crashed, failed with its error output, answered
// with nothing or with bytes that are not text.
Result<std::string> translate(const ApertiumSetup& setup, const std::string& mode, const std::string& text,
                              const TranslateOptions& options);

// What translate refuses before anything runs: a name that is not a pair's,
// text that is too long or not text, a pair that is not installed.
std::optional<Error> request_problem(const ApertiumSetup& setup, const std::string& mode, const std::string& text);

// The `apertium` command line for one text that passed request_problem,
// stopped after `bound`; a time-out is reported as options.timeout.
Result<std::string> run_command(const ApertiumSetup& setup, const std::string& mode, const std::string& text,
                                const TranslateOptions& options, std::chrono::milliseconds bound);

// Whether `bytes` is UTF-8 text without NUL bytes.
bool is_text(const std::string& bytes);

// An answer with its ends trimmed of white space.
std::string trim_answer(std::string out);

}  // namespace quillbox::offline
