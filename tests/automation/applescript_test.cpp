// The osascript backend, run against the stand-in osascript on PATH.
#include <gtest/gtest.h>

#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "automation/automation_core.h"
#include "platform/macos/applescript.h"
#include "platform/macos/osascript_automation.h"
#include "standin.h"

namespace quillbox::test {
namespace {

using namespace quillbox::macos;

using automation::AutomationCore;
using test::StandInOsascript;
using namespace std::chrono_literals;

struct Line {
    int spaces;
    std::string text;
};

std::string join(const std::vector<Line>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += std::string(lines[i].spaces, ' ') + lines[i].text;
    }
    return out;
}

TEST(Scripts, TextsAndLengths) {
    struct Case {
        const char* what;
        std::string script;
        size_t length;
        std::vector<Line> lines;
    };
    const std::string name = "Notes";
    const Case cases[] = {
        {"frontmost", frontmost_app_script(), 177,
         {{0, ""},
          {8, "tell application \"System Events\""},
          {12, "set frontApp to name of first application process whose frontmost is true"},
          {12, "return frontApp"},
          {8, "end tell"},
          {4, ""}}},
        {"copy with target", copy_script(name), 283 + name.size(),
         {{0, ""},
          {16, "tell application \"Notes\""},
          {20, "activate"},
          {16, "end tell"},
          {16, "delay 0.2"},
          {16, "tell application \"System Events\""},
          {20, "keystroke \"c\" using command down"},
          {16, "end tell"},
          {16, "delay 0.15"},
          {12, ""}}},
        {"copy without target", copy_script(std::nullopt), 167,
         {{0, ""},
          {16, "tell application \"System Events\""},
          {20, "keystroke \"c\" using command down"},
          {16, "end tell"},
          {16, "delay 0.15"},
          {12, ""}}},
        {"paste with target", paste_script(name), 257 + name.size(),
         {{0, ""},
          {16, "tell application \"Notes\""},
          {20, "activate"},
          {16, "end tell"},
          {16, "delay 0.15"},
          {16, "tell application \"System Events\""},
          {20, "keystroke \"v\" using command down"},
          {16, "end tell"},
          {12, ""}}},
        {"paste without target", paste_script(std::nullopt), 140,
         {{0, ""},
          {16, "tell application \"System Events\""},
          {20, "keystroke \"v\" using command down"},
          {16, "end tell"},
          {12, ""}}},
        {"terminal replace", terminal_replace_script(), 199,
         {{0, ""},
          {12, "tell application \"System Events\""},
          {16, "keystroke \"c\" using control down"},
          {16, "delay 0.1"},
          {16, "keystroke \"v\" using command down"},
          {12, "end tell"},
          {8, ""}}},
        {"sound", sound_script("start"), 59, {{0, "do shell script \"afplay /System/Library/Sounds/Tink.aiff &\""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.script, join(c.lines)) << c.what;
        EXPECT_EQ(c.script.size(), c.length) << c.what;
    }
}

TEST(Scripts, TargetNameIsEscaped) {
    EXPECT_EQ(escape_applescript_string("Plain Name"), "Plain Name");
    EXPECT_EQ(escape_applescript_string(R"(My "App")"), R"(My \"App\")");
    EXPECT_EQ(escape_applescript_string(R"(C:\dir\)"), R"(C:\\dir\\)");
    EXPECT_EQ(escape_applescript_string(R"(\")"), R"(\\\")");
    EXPECT_NE(copy_script(std::string(R"(a"b\c)")).find(R"(tell application "a\"b\\c")"), std::string::npos);
    EXPECT_NE(paste_script(std::string(R"(a"b\c)")).find(R"(tell application "a\"b\\c")"), std::string::npos);
}

TEST(Scripts, SoundCueTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"start", "Tink"}, {"success", "Glass"}, {"error", "Basso"}, {"Start", "Pop"},
        {"ERROR", "Pop"},  {"", "Pop"},          {"done", "Pop"},    {"start ", "Pop"},
    };
    for (auto [type, sound] : cases) EXPECT_EQ(sound_name(type), sound) << '"' << type << '"';
}

TEST(Runner, PassesTheScriptAsOneArgumentWithNullStdin) {
    StandInOsascript osa;
    osa.answer(0, "out", "err");
    const auto run = run_applescript("line one\nline \"two\"");
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");
    const auto calls = osa.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-e", "line one\nline \"two\""}));
    EXPECT_EQ(calls[0].stdin_text, "");
}

TEST(Runner, DrainsLargeOutputOnBothStreams) {
    StandInOsascript osa;
    // Far beyond a pipe's buffer on both streams at once.
    const std::string big_out(1 << 20, 'o'), big_err(1 << 20, 'e');
    osa.answer(3, big_out, big_err);
    const auto run = run_applescript("x");
    EXPECT_TRUE(run.started());
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.out, big_out);
    EXPECT_EQ(run.err, big_err);
}

// The whole path a command takes: script, stand-in, outcome, error text.
TEST(Backend, CommandResults) {
    // The message of a failed command, or "" when it succeeded.
    using Fn = std::function<std::string(AutomationCore&)>;
    const auto message = [](auto r) { return r.ok() ? std::string() : r.error().message; };
    const Fn copy = [&](AutomationCore& c) { return message(c.simulate_copy()); };
    const Fn paste = [&](AutomationCore& c) { return message(c.simulate_paste()); };
    const Fn terminal = [&](AutomationCore& c) { return message(c.simulate_terminal_replace()); };
    struct Case {
        const char* what;
        Fn fn;
        int status;
        std::string err;
        std::string expected;  // empty: success
    };
    const Case cases[] = {
        {"copy ok despite stderr", copy, 0, "warning: whatever", ""},
        {"copy not allowed", copy, 1,
         "System Events got an error: osascript is not allowed to send keystrokes. (1002)",
         "Accessibility permission required"},
        {"copy unrelated not allowed", copy, 1, "Spaces are not allowed here",
         "Accessibility permission required"},
        {"copy assistive", copy, 1, "osascript is not allowed assistive access.",
         "Accessibility permission required"},
        {"copy neither", copy, 1, "execution error: Not Allowed (-1)\n",
         "Copy failed: execution error: Not Allowed (-1)\n"},
        {"copy invalid utf-8", copy, 1, "bad \xFF\xFE byte",
         "Copy failed: bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        {"paste assistive", paste, 1, "assistive", "Accessibility permission required"},
        {"paste neither", paste, 2, "boom", "Paste failed: boom"},
        {"paste ok", paste, 0, "", ""},
        {"terminal assistive", terminal, 1, "not allowed assistive access",
         "Terminal replace failed: not allowed assistive access"},
        {"terminal ok", terminal, 0, "noise", ""},
    };
    StandInOsascript osa;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        osa.answer(c.status, "ignored output", c.err);
        AutomationCore core(std::make_shared<OsascriptBackend>(), [](std::chrono::nanoseconds) {});
        EXPECT_EQ(c.fn(core), c.expected);
    }
}

TEST(Backend, CopyAndPasteAddressTheRememberedApp) {
    StandInOsascript osa;
    AutomationCore core(std::make_shared<OsascriptBackend>(), [](std::chrono::nanoseconds) {});
    osa.answer(0, "Text \"Edit\"\n");
    ASSERT_EQ(core.get_target_app().value().name, "Text \"Edit\"");
    osa.answer(0);
    ASSERT_TRUE(core.simulate_copy().ok());
    ASSERT_TRUE(core.simulate_paste().ok());
    ASSERT_TRUE(core.simulate_terminal_replace().ok());
    std::vector<std::string> scripts;
    for (const auto& call : osa.calls()) scripts.push_back(call.args.at(1));
    std::sort(scripts.begin(), scripts.end());
    std::vector<std::string> expected = {frontmost_app_script(), copy_script("Text \"Edit\""),
                                         paste_script("Text \"Edit\""), terminal_replace_script()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scripts, expected);
}

TEST(Backend, FrontmostQuery) {
    struct Case {
        int status;
        std::string out;
        bool ok;
        std::string expected;
        bool terminal;
    };
    const Case cases[] = {
        {0, "Safari\n", true, "Safari", false},
        {0, "iTerm2\n", true, "iTerm2", true},
        {0, " \n\t ", true, "", false},
        {0, "Caf\xC3\xA9 \xFF\n", true, "Caf\xC3\xA9 \xEF\xBF\xBD", false},
        {1, "Safari\n", false, "Failed to get frontmost app", false},
    };
    StandInOsascript osa;
    for (const auto& c : cases) {
        osa.answer(c.status, c.out, "some error");
        AutomationCore core(std::make_shared<OsascriptBackend>());
        auto r = core.get_target_app();
        ASSERT_EQ(r.ok(), c.ok) << c.out;
        EXPECT_EQ(c.ok ? r.value().name : r.error().message, c.expected);
        if (c.ok) {
            EXPECT_EQ(r.value().terminal, c.terminal) << c.out;
        }
    }
}

// The macOS rule: one of sixteen words anywhere in the name, any case.
TEST(Backend, TerminalNames) {
    const std::pair<const char*, bool> cases[] = {
        {"Terminal", true},       {"iTerm2", true},          {"Alacritty", true},    {"kitty", true},
        {"Warp", true},           {"Hyper", true},           {"WezTerm", true},      {"PowerShell", true},
        {"pwsh", true},           {"cmd", true},             {"WindowsTerminal", true}, {"ConEmu64", true},
        {"Cmder", true},          {"conhost", true},         {"mintty", true},       {"Cygwin", true},
        {"Windows Terminal", true},                          {"\xC3\x89TERMINAL", true},
        // Substrings count here, unlike on Linux.
        {"Hyperspace", true},     {"Xcmdr", true},
        {"Safari", false},        {"XTerm", false},          {"Code", false},        {"Steam", false},
        {"", false},
    };
    for (auto [name, terminal] : cases) EXPECT_EQ(is_terminal_app_name(name), terminal) << name;
}

TEST(Backend, StartFailureNamesTheSystemError) {
    StandInOsascript osa;
    // An empty folder first on PATH and nothing else: no osascript at all.
    const auto empty = osa.dir() / "empty";
    test::fs::create_directory(empty);
    osa.use_path(empty.string());
    AutomationCore core(std::make_shared<OsascriptBackend>());
    auto copy = core.simulate_copy();
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().message, "Failed to run AppleScript: No such file or directory (os error 2)");
    auto front = core.get_target_app();
    ASSERT_FALSE(front.ok());
    EXPECT_EQ(front.error().message, "Failed to get active app: No such file or directory (os error 2)");

    // Present but not executable.
    test::write_file(empty / "osascript", "#!/bin/sh\n");
    ::chmod((empty / "osascript").c_str(), 0644);
    auto paste = core.simulate_paste();
    ASSERT_FALSE(paste.ok());
    EXPECT_EQ(paste.error().message, "Failed to run AppleScript: Permission denied (os error 13)");

    // The sound cue stays silent.
    OsascriptSoundCues().play("start");
}

size_t open_fd_count() {
    size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

// Children of this process that still exist (running or zombie).
size_t child_count() {
    size_t n = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& e : test::fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = test::read_file(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        n += ppid == me;
    }
    return n;
}

TEST(Runner, NoDescriptorOrChildLeaks) {
    StandInOsascript osa;
    // A minimal osascript keeps 1000 runs quick; the runner is what is measured.
    const auto bin = osa.dir() / "bin";
    test::fs::create_directory(bin);
    test::write_file(bin / "osascript", "#!/bin/sh\nprintf o\nprintf e >&2\n: > \"$STANDIN_DIR/call.$$.args\"\nexit 1\n");
    ::chmod((bin / "osascript").c_str(), 0755);
    osa.use_path(bin.string() + ":/usr/bin:/bin");
    const size_t fds = open_fd_count();
    for (int i = 0; i < 1000; ++i) {
        const auto run = run_applescript("leak check");
        ASSERT_EQ(run.out, "o");
        ASSERT_EQ(run.err, "e");
        ASSERT_EQ(run.exit_status, 1);
    }
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(child_count(), 0u);

    for (int i = 0; i < 100; ++i) spawn_applescript("spawned");
    osa.wait_for_calls(1100);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (child_count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(child_count(), 0u);
    EXPECT_EQ(open_fd_count(), fds);
}

TEST(SoundCues, SpawnTheAfplayScriptWithoutWaiting) {
    StandInOsascript osa;
    osa.answer(0);
    osa.answer_after(2);  // each stand-in lingers; the calls must not wait for it
    OsascriptSoundCues cues;
    cues.play("success");
    cues.play("bogus");
    const auto calls = osa.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::string> scripts;
    for (const auto& c : calls) {
        EXPECT_FALSE(c.done);  // both still running side by side
        ASSERT_EQ(c.args.size(), 2u);
        EXPECT_EQ(c.args[0], "-e");
        scripts.push_back(c.args[1]);
    }
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, (std::vector<std::string>{"do shell script \"afplay /System/Library/Sounds/Glass.aiff &\"",
                                                 "do shell script \"afplay /System/Library/Sounds/Pop.aiff &\""}));
    // Let both finish before their folder goes away.
    for (int i = 0; i < 500; ++i) {
        const auto now = osa.calls();
        if (std::all_of(now.begin(), now.end(), [](const auto& c) { return c.done; })) break;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace
}  // namespace quillbox::test
