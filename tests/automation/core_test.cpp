// The shared half of desktop automation against a scripted backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "fake_backend.h"
#include "automation/automation_core.h"
#include "automation/text.h"

namespace quillbox::test {
namespace {

using namespace quillbox::automation;

using namespace std::chrono_literals;
using test::FakeBackend;

TEST(OwnApp, MarkersMatchAnywhereInAnyCase) {
    struct Case {
        const char* name;
        bool own;
    };
    const Case cases[] = {
        {"LumoTranslate", true},
        {"lumotranslate Helper", true},
        {"My LUMOTRANSLATE build", true},
        {"Lumo Translate", true},
        {"xLUMO TRANSLATEx", true},
        {"quillbox", true},
        {"Quillbox", true},
        {"com.QUILLBOX.dev", true},
        {"Lumo-Translate", false},
        {"Lumo  Translate", false},
        {"quill box", false},
        {"Safari", false},
        {"", false},
        {"\xC3\x9C" "BER LUMOTRANSLATE", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_own_app(c.name), c.own) << c.name;
}

TEST(Text, DecodingReplacesEachInvalidSequence) {
    EXPECT_EQ(decode_utf8_lossy("plain"), "plain");
    EXPECT_EQ(decode_utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decode_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(decode_utf8_lossy("\xC3"), "\xEF\xBF\xBD");               // truncated at the end
    EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(decode_utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");  // maximal prefix is one U+FFFD
}

TEST(Text, LowerCasingIsUnicode) {
    EXPECT_EQ(to_lower_unicode("\xC3\x9C" "BER \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91 LumoTranslate"),
              "\xC3\xBC" "ber \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 lumotranslate");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_whitespace("  Safari\n"), "Safari");
    EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80Visual Studio Code\xE2\x80\xA8"), "Visual Studio Code");
    EXPECT_EQ(trim_unicode_whitespace(" \t\r\n "), "");
    EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
}

TEST(TargetApp, AnswersAndRemembersPerCommand) {
    // Both commands answer the name; get_target_app with the terminal verdict beside it.
    using Fn = Result<std::string> (*)(AutomationCore&);
    struct Case {
        const char* what;
        Fn fn;
        const char* no_target_text;
    };
    const Case cases[] = {
        {"get_target_app",
         [](AutomationCore& core) -> Result<std::string> {
             auto r = core.get_target_app();
             if (!r.ok()) return r.error();
             return r.value().name;
         },
         "No target app - please click on another app first"},
        {"save_active_app", [](AutomationCore& core) { return core.save_active_app(); }, "No previous app saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_shared<FakeBackend>();
        AutomationCore core(backend);

        // We are in front and nothing was seen before.
        backend->set_front_name("LumoTranslate");
        auto r = c.fn(core);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.no_target_text);
        EXPECT_FALSE(core.last_target_app());

        // Another app in front: remembered (trimmed) and returned.
        backend->set_front_name("  Safari \n", 7);
        r = c.fn(core);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), "Safari");
        EXPECT_EQ(core.last_target_app(), "Safari");

        // We are in front again: the remembered name, unchanged.
        backend->set_front_name("quillbox");
        r = c.fn(core);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), "Safari");
        EXPECT_EQ(core.last_target_app(), "Safari");

        // A failing query fails even with a remembered name, and leaves it alone.
        backend->set_front({StepOutcome::failed("boom"), {}});
        r = c.fn(core);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Failed to get frontmost app");
        backend->set_front({StepOutcome::start_failed("No such file or directory (os error 2)"), {}});
        r = c.fn(core);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Failed to get active app: No such file or directory (os error 2)");
        EXPECT_EQ(core.last_target_app(), "Safari");

        // Only white space: the empty name is someone else's and is remembered.
        backend->set_front_name(" \n");
        r = c.fn(core);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), "");
        EXPECT_EQ(core.last_target_app(), "");
    }
}

void wait_for_frontmost_queries(FakeBackend& backend, size_t n);

TEST(TargetApp, TheTerminalVerdictTravelsWithTheTarget) {
    auto backend = std::make_shared<FakeBackend>();
    AutomationCore core(backend);

    backend->set_front_name("XTerm", 3, true);
    auto r = core.get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().name, "XTerm");
    EXPECT_TRUE(r.value().terminal);

    // We are in front: the remembered target, verdict included.
    backend->set_front_name("LumoTranslate");
    r = core.get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().name, "XTerm");
    EXPECT_TRUE(r.value().terminal);

    // Another application: its own verdict.
    backend->set_front_name("Code", 4, false);
    r = core.get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().name, "Code");
    EXPECT_FALSE(r.value().terminal);

    // A target the monitor remembered keeps its verdict too.
    backend->set_front_name("kitty", 5, true);
    core.start_app_monitor();
    wait_for_frontmost_queries(*backend, backend->query_threads().size() + 2);
    backend->set_front_name("LumoTranslate");
    r = core.get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().name, "kitty");
    EXPECT_TRUE(r.value().terminal);
}

TEST(Keystrokes, PassTheRememberedTargetWithItsWindow) {
    auto backend = std::make_shared<FakeBackend>();
    AutomationCore core(backend, [](std::chrono::nanoseconds) {});
    ASSERT_TRUE(core.simulate_copy().ok());
    EXPECT_FALSE(backend->last_target_passed());  // no target yet: no activation

    backend->set_front_name("Notes", 42);
    ASSERT_TRUE(core.get_target_app().ok());
    ASSERT_TRUE(core.simulate_paste().ok());
    ASSERT_TRUE(backend->last_target_passed());
    EXPECT_EQ(backend->last_target_passed()->name, "Notes");
    EXPECT_EQ(backend->last_target_passed()->window, 42u);

    // The terminal replace addresses the target too: never whatever is in front.
    ASSERT_TRUE(core.simulate_terminal_replace().ok());
    ASSERT_TRUE(backend->last_target_passed());
    EXPECT_EQ(backend->last_target_passed()->window, 42u);
}

// The user may switch windows while the answer is pending: the app monitor
// follows them, the paste goes back to the window the text came from.
TEST(Keystrokes, APasteGoesToTheCopysWindowWhateverIsInFrontSince) {
    auto backend = std::make_shared<FakeBackend>();
    AutomationCore core(backend, [](std::chrono::nanoseconds) {});
    backend->set_front_name("mousepad", 7);
    ASSERT_TRUE(core.save_active_app().ok());
    ASSERT_TRUE(core.simulate_copy().ok());

    backend->set_front_name("xterm", 9, true);
    ASSERT_TRUE(core.get_target_app().ok());  // as the monitor would
    EXPECT_EQ(core.last_target_app(), "xterm");

    struct Step {
        const char* name;
        std::function<bool()> run;
    };
    for (const Step& step : {Step{"paste", [&] { return core.simulate_paste().ok(); }},
                             Step{"terminal replace", [&] { return core.simulate_terminal_replace().ok(); }}}) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.run());
        ASSERT_TRUE(backend->last_target_passed());
        EXPECT_EQ(backend->last_target_passed()->name, "mousepad");
        EXPECT_EQ(backend->last_target_passed()->window, 7u);
    }

    // The next flow's copy takes its own window.
    ASSERT_TRUE(core.save_active_app().ok());
    ASSERT_TRUE(core.simulate_copy().ok());
    ASSERT_TRUE(core.simulate_paste().ok());
    EXPECT_EQ(backend->last_target_passed()->name, "xterm");
}

TEST(Keystrokes, CopyAnswersOnlyAfterTheExtraPause) {
    auto backend = std::make_shared<FakeBackend>();
    std::vector<std::string> log;
    AutomationCore core(backend, [&](std::chrono::nanoseconds d) {
        log.push_back("events=" + std::to_string(backend->events().size()) + " sleep " + std::to_string(d.count()));
    });
    ASSERT_TRUE(core.simulate_copy().ok());
    EXPECT_EQ(log, std::vector<std::string>{"events=1 sleep 200000000"});

    log.clear();
    ASSERT_TRUE(core.simulate_paste().ok());
    ASSERT_TRUE(core.simulate_terminal_replace().ok());
    EXPECT_TRUE(log.empty());  // paste and terminal replace answer at once

    backend->set_keystroke_outcome(StepOutcome::failed("nope"));
    EXPECT_FALSE(core.simulate_copy().ok());
    EXPECT_TRUE(log.empty());  // no pause after a failure

    // A backend that saw where the selection went answers at once, with that place.
    using Captured = automation::CopyOutcome::Captured;
    const std::pair<Captured, Selection> confirmed[] = {
        {Captured::clipboard, Selection::clipboard}, {Captured::primary, Selection::primary}, {Captured::nothing, Selection::none}};
    backend->set_keystroke_outcome(StepOutcome::ok());
    for (const auto& [captured, selection] : confirmed) {
        backend->set_captured(captured);
        auto r = core.simulate_copy();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), selection);
    }
    EXPECT_TRUE(log.empty());
    backend->set_captured(Captured::unconfirmed);
    auto unconfirmed = core.simulate_copy();
    ASSERT_TRUE(unconfirmed.ok());
    EXPECT_EQ(unconfirmed.value(), Selection::clipboard);
    EXPECT_EQ(log.size(), 1u);

    // And with the real clock.
    backend->set_keystroke_outcome(StepOutcome::ok());
    AutomationCore timed(backend);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(timed.simulate_copy().ok());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
}

TEST(Keystrokes, ErrorTexts) {
    // The message of a failed command, or "" when it succeeded.
    using Fn = std::function<std::string(AutomationCore&)>;
    const auto message = [](auto r) { return r.ok() ? std::string() : r.error().message; };
    const Fn copy = [&](AutomationCore& c) { return message(c.simulate_copy()); };
    const Fn paste = [&](AutomationCore& c) { return message(c.simulate_paste()); };
    const Fn terminal = [&](AutomationCore& c) { return message(c.simulate_terminal_replace()); };
    struct Case {
        Fn fn;
        StepOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {copy, StepOutcome::start_failed("No such file or directory (os error 2)"),
         "Failed to run AppleScript: No such file or directory (os error 2)"},
        {copy, StepOutcome::failed("x is not allowed assistive access"),
         "Accessibility permission required"},
        {copy, StepOutcome::failed(" Syntax error\n"), "Copy failed:  Syntax error\n"},
        {paste, StepOutcome::failed("needs assistive"), "Accessibility permission required"},
        {paste, StepOutcome::failed("Not Allowed"), "Paste failed: Not Allowed"},
        {paste, StepOutcome::unavailable("No display here"), "No display here"},
        {terminal, StepOutcome::failed("needs assistive"),
         "Terminal replace failed: needs assistive"},
        {terminal, StepOutcome::start_failed("Permission denied (os error 13)"),
         "Failed to run AppleScript: Permission denied (os error 13)"},
        {terminal, StepOutcome::unavailable("No display here"),
         "Terminal replace failed: No display here"},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<FakeBackend>();
        backend->set_keystroke_outcome(c.outcome);
        AutomationCore core(backend, [](std::chrono::nanoseconds) {});
        EXPECT_EQ(c.fn(core), c.text);
    }
}

// Waits (up to 10 s) until the backend has answered n frontmost queries.
void wait_for_frontmost_queries(FakeBackend& backend, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (backend.query_threads().size() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

// Where no window source can say which window is in front, the monitor asks
// once and stops: nothing would ever change its answer.
TEST(AppMonitor, AnUnavailableAnswerIsNotPolled) {
    auto backend = std::make_shared<FakeBackend>();
    backend->set_front({StepOutcome::unavailable("the compositor does not tell which window is active"), {}});
    AutomationCore core(backend);
    core.start_app_monitor();
    wait_for_frontmost_queries(*backend, 1);
    std::this_thread::sleep_for(1s);  // three intervals of a polling monitor
    EXPECT_EQ(backend->query_threads().size(), 1u);
    // A failure (no window active just now) is still polled.
    auto failing = std::make_shared<FakeBackend>();
    failing->set_front({StepOutcome::failed("no active window"), {}});
    AutomationCore polled(failing);
    polled.start_app_monitor();
    wait_for_frontmost_queries(*failing, 3);
    EXPECT_GE(failing->query_threads().size(), 3u);
}

TEST(AppMonitor, StartsOneThreadThatKeepsTheTargetFresh) {
    auto backend = std::make_shared<FakeBackend>();
    backend->set_front_name("Mail");
    AutomationCore core(backend);
    core.start_app_monitor();
    core.start_app_monitor();

    auto wait_for_queries = [&](size_t n) { wait_for_frontmost_queries(*backend, n); };
    // A poll's answer is applied before the next poll starts.
    wait_for_queries(2);
    EXPECT_EQ(core.last_target_app(), "Mail");

    // Own names and failures leave the value alone.
    backend->set_front_name("LumoTranslate");
    wait_for_queries(backend->query_threads().size() + 2);
    backend->set_front({StepOutcome::failed(""), {}});
    wait_for_queries(backend->query_threads().size() + 2);
    EXPECT_EQ(core.last_target_app(), "Mail");

    core.start_app_monitor();
    backend->set_front_name("Terminal");
    wait_for_queries(backend->query_threads().size() + 2);
    EXPECT_EQ(core.last_target_app(), "Terminal");

    const auto threads = backend->query_threads();
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// Two notices, each waited for until the monitor asked: the answer to the
// first is applied by then (the monitor applies an answer before it waits).
void answers_after_notices(FakeBackend& backend) {
    for (int i = 0; i < 2; ++i) {
        const size_t n = backend.query_threads().size();
        backend.notify();
        wait_for_frontmost_queries(backend, n + 1);
    }
}

TEST(AppMonitor, AnUnchangedAnswerStillWinsOverAWriteInBetween) {
    // Whether the monitor polls or follows the backend's notices.
    for (const bool pushes : {false, true}) {
        SCOPED_TRACE(pushes ? "notices" : "polls");
        auto backend = std::make_shared<FakeBackend>();
        backend->set_pushes(pushes);
        backend->set_front_name("Mail");
        AutomationCore core(backend);
        core.start_app_monitor();
        auto next_answer = [&] {
            if (pushes) return answers_after_notices(*backend);
            wait_for_frontmost_queries(*backend, backend->query_threads().size() + 2);
        };
        wait_for_frontmost_queries(*backend, 1);
        next_answer();
        ASSERT_EQ(core.last_target_app(), "Mail");

        // Notes was in front for a moment between two answers, and a command saw it.
        backend->set_front_name("Notes");
        ASSERT_EQ(core.get_target_app().value().name, "Notes");
        backend->set_front_name("Mail");
        // The monitor's next answer is the same as its last one, yet it applies.
        next_answer();
        EXPECT_EQ(core.last_target_app(), "Mail");
    }
}

TEST(AppMonitor, ABackendThatPushesChangesIsAskedOnlyAfterItsNotices) {
    auto backend = std::make_shared<FakeBackend>();
    backend->set_pushes(true);
    backend->set_front_name("Mail", 1);
    auto core = std::make_unique<AutomationCore>(backend);
    core->start_app_monitor();
    // One answer when it starts, then one per notice.
    wait_for_frontmost_queries(*backend, 1);
    ASSERT_TRUE(backend->watched());
    answers_after_notices(*backend);
    EXPECT_EQ(core->last_target_app(), "Mail");

    struct Step {
        automation::FrontmostOutcome front;
        const char* remembered;
    };
    const Step steps[] = {
        {{StepOutcome::ok(), {"Notes", 2, false}}, "Notes"},
        // Our own window takes the focus: the application before it stays the target.
        {{StepOutcome::ok(), {"LumoTranslate", 3, false}}, "Notes"},
        {{StepOutcome::failed("no active window"), {}}, "Notes"},
        {{StepOutcome::ok(), {"XTerm", 4, true}}, "XTerm"},
        {{StepOutcome::ok(), {"quillbox", 5, false}}, "XTerm"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.remembered);
        backend->set_front(step.front);
        answers_after_notices(*backend);
        EXPECT_EQ(core->last_target_app(), step.remembered);
    }
    const auto r = core->get_target_app();
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().terminal);

    // No notice, no question: several poll intervals pass without one.
    const size_t asked = backend->query_threads().size();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(backend->query_threads().size(), asked);

    // A notice after the core is gone reaches nobody.
    core.reset();
    backend->notify();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(backend->query_threads().size(), asked);
}

// A backend that pushes front changes: the monitor follows each push with
// one query, and asks nothing between pushes.
TEST(AppMonitor, FollowsPushesInsteadOfPolling) {
    auto backend = std::make_shared<FakeBackend>();
    backend->set_pushes(true);
    backend->set_front_name("Mail");
    {
        AutomationCore core(backend);
        core.start_app_monitor();
        wait_for_frontmost_queries(*backend, 1);
        EXPECT_TRUE(backend->watched());
        EXPECT_EQ(core.last_target_app(), "Mail");

        backend->set_front_name("Notes");
        backend->notify();
        wait_for_frontmost_queries(*backend, 2);
        EXPECT_EQ(core.last_target_app(), "Notes");
        backend->set_front_name("Terminal", 0, true);
        backend->notify();
        wait_for_frontmost_queries(*backend, 3);
        EXPECT_EQ(core.last_target_app(), "Terminal");
        EXPECT_EQ(backend->query_threads().size(), 3u);
    }
    // The core is gone: a late push reaches nobody and harms nothing.
    backend->notify();
}

}  // namespace
}  // namespace quillbox::test
