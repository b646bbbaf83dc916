// Pipelines kept running: the chain itself with small stand-in commands, and
// the translator with the real apertium (eng-spa), always against what the
// `apertium` command line answers for the same text.
#include "offline/pipeline.h"
#include "offline/translator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace quillbox;
using namespace quillbox::offline;
using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded; a normal answer takes well under a second.
const TranslateOptions kPlain{.timeout = 120s};
const TranslateOptions kMarked{.timeout = 120s, .keep_marks = true};

std::string command_line(const std::string& text, const TranslateOptions& options = kPlain) {
    auto r = translate(ApertiumSetup{}, "eng-spa", text, options);
    EXPECT_TRUE(r) << text << ": " << r.error().message;
    return r ? r.value() : std::string();
}

std::string paragraph(int sentences) {
    std::string text;
    for (int i = 0; i < sentences; ++i)
        text += "The quick brown fox jumps over the lazy dog while the children play in the garden. ";
    return text;
}

bool ends_within(pid_t group, std::chrono::milliseconds bound) {
    for (auto waited = 0ms; waited < bound; waited += 10ms) {
        if (::kill(-group, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(ModePipeline, TakesArgvFromTheModeTextAndRefusesWhatAShellWouldInterpret) {
    const std::string mode =
        "lt-proc -z '/d/eng-spa.automorf.bin' | apertium-tagger -z -g $2 '/d/x y.prob' | lt-proc -z $1 '/d/gen.bin'\n";
    auto plain = parse_mode_pipeline(mode, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (std::vector<Command>{{"lt-proc", "-z", "/d/eng-spa.automorf.bin"},
                                            {"apertium-tagger", "-z", "-g", "/d/x y.prob"},
                                            {"lt-proc", "-z", "-n", "/d/gen.bin"}}));
    EXPECT_EQ(parse_mode_pipeline(mode, true)->back(), (Command{"lt-proc", "-z", "-g", "/d/gen.bin"}));

    for (const char* bad : {"lt-proc $(rm -rf x)", "lt-proc `id`", "lt-proc > /tmp/x", "lt-proc 'open", "a | | b",
                            "a |", "a; b", "a && b", "lt-proc \"$HOME\"", "lt-proc $3"}) {
        EXPECT_FALSE(parse_mode_pipeline(bad, false)) << bad;
    }
}

TEST(Pipeline, AnswersTextAfterTextThroughTheChain) {
    int err = 0;
    // sed -u -z: a null-flush tool, one upper-cased answer per NUL-ended text.
    auto p = Pipeline::start({{"cat"}, {"sed", "-u", "-z", "s/.*/\\U&/"}, {"cat"}}, {}, &err);
    ASSERT_TRUE(p) << err;
    const std::string big(200 * 1024, 'x');  // larger than a pipe's buffer: written while the answer is read
    for (const std::string& text : {std::string("one"), std::string("two\nlines"), std::string(""), big}) {
        auto a = p->ask(text, 30s, nullptr, 1 << 20);
        ASSERT_EQ(a.status, Pipeline::Status::answered);
        std::string upper = text;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(a.out, upper);
    }
    EXPECT_TRUE(p->usable());

    EXPECT_FALSE(Pipeline::start({{"cat"}, {"no-such-tool-here"}}, {}, &err));
    EXPECT_EQ(err, ENOENT);
}

TEST(Pipeline, EachFaultEndsItAndItsProcesses) {
    int err = 0;
    const struct {
        Command command;
        bool kill_it;
        Pipeline::Status status;
    } cases[] = {
        {{"sleep", "600"}, false, Pipeline::Status::timed_out},
        {{"cat"}, true, Pipeline::Status::ended},
        {{"yes"}, false, Pipeline::Status::too_long},
        {{"sh", "-c", "exit 3"}, false, Pipeline::Status::ended},
    };
    for (const auto& c : cases) {
        auto p = Pipeline::start({{"cat"}, c.command}, {}, &err);
        ASSERT_TRUE(p) << c.command[0];
        const pid_t group = p->group();
        if (c.kill_it) {
            ::kill(-group, SIGKILL);
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(p->usable()) << c.command[0];
        }
        EXPECT_EQ(p->ask("hello", 1500ms, nullptr, 64 * 1024).status, c.status) << c.command[0];
        EXPECT_FALSE(p->usable()) << c.command[0];
        p.reset();
        EXPECT_TRUE(ends_within(group, 5s)) << c.command[0];
    }
}

TEST(Pipeline, ACancelledAnswerIsSkippedByTheNextText) {
    int err = 0;
    // Answers come late: the cancel arrives after the text went in.
    auto p = Pipeline::start({{"sh", "-c", "sleep 0.5; exec cat"}}, {}, &err);
    ASSERT_TRUE(p);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    EXPECT_EQ(p->ask("first", 30s, &cancel, 1024).status, Pipeline::Status::cancelled);
    canceller.join();
    EXPECT_TRUE(p->usable());
    auto second = p->ask("second", 30s, nullptr, 1024);
    ASSERT_EQ(second.status, Pipeline::Status::answered);
    EXPECT_EQ(second.out, "second");
}

TEST(Translator, GivesTheCommandLinesAnswersTextAfterTextThroughOnePipeline) {
    Translator translator(ApertiumSetup{});
    const std::string texts[] = {
        "Hello world, how are you today?",
        "The cat sleeps on the red sofa.",
        "Line one.\nLine two.",
        "Prices: [a] ^b$ /c/ @d *e \\f",
        "  Spaces around, and a second sentence.  Here it is.\n",
        "The zorblat sleeps.",
        paragraph(12),
    };
    std::map<std::pair<std::string, bool>, std::string> expected;
    for (const auto& text : texts)
        for (const auto* options : {&kPlain, &kMarked}) expected[{text, options->keep_marks}] = command_line(text, *options);
    pid_t group = -1;
    for (int round = 0; round < 2; ++round) {
        for (const auto& text : texts) {
            for (const auto* options : {&kPlain, &kMarked}) {
                auto r = translator.translate("eng-spa", text, *options);
                ASSERT_TRUE(r) << text << ": " << r.error().message;
                EXPECT_EQ(r.value(), (expected[{text, options->keep_marks}])) << text << (options->keep_marks ? " (marks)" : "");
            }
        }
        // The same process group answered every text of both rounds.
        if (round == 0) group = translator.pipeline_group("eng-spa", false);
        EXPECT_GT(group, 0);
        EXPECT_EQ(translator.pipeline_group("eng-spa", false), group);
    }
    EXPECT_EQ(translator.running(), 2u);  // one with the unknown-word marks, one without
}

TEST(Translator, AKilledPipelineIsReplacedAndItsTextStillTranslated) {
    Translator translator(ApertiumSetup{});
    ASSERT_TRUE(translator.translate("eng-spa", "The book is on the table.", kPlain));
    const pid_t first = translator.pipeline_group("eng-spa", false);
    ASSERT_GT(first, 0);
    ::kill(-first, SIGKILL);
    // Its text goes through a fresh pipeline or, when the kill shows only
    // once the text is sent, through the command line; the next text has a
    // pipeline of its own either way.
    for (const std::string text : {"Where is the train station?", "The book is on the table."}) {
        auto r = translator.translate("eng-spa", text, kPlain);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r.value(), command_line(text));
    }
    const pid_t second = translator.pipeline_group("eng-spa", false);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
}

TEST(Translator, ACancelledTextLeavesTheNextItsOwnAnswer) {
    Translator translator(ApertiumSetup{});
    ASSERT_TRUE(translator.translate("eng-spa", "Hello.", kPlain));  // the pipeline is up
    // Long enough to be under way when the cancel comes.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(150ms);
        cancel = true;
    });
    auto cancelled = translator.translate("eng-spa", paragraph(400), {.timeout = 120s, .cancel = &cancel});
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ErrorKind::cancelled);
    for (const std::string text : {"She has two dogs and a cat.", "The book is on the table."}) {
        auto r = translator.translate("eng-spa", text, kPlain);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r.value(), command_line(text));
    }
}

TEST(Translator, StopsAnIdlePipelineAndStartsItAgainWhenNeeded) {
    Translator translator(ApertiumSetup{}, 300ms);
    ASSERT_TRUE(translator.translate("eng-spa", "The book is on the table.", kPlain));
    const pid_t group = translator.pipeline_group("eng-spa", false);
    ASSERT_GT(group, 0);
    for (int i = 0; i < 500 && translator.running() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(translator.running(), 0u);
    EXPECT_TRUE(ends_within(group, 5s));
    auto r = translator.translate("eng-spa", "The book is on the table.", kPlain);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "El libro es en la mesa.");
}

TEST(Translator, KeepsAtMostThreePipelinesAndStopsTheLeastRecentlyUsed) {
    Translator translator(ApertiumSetup{});
    const std::pair<const char*, bool> lanes[] = {
        {"eng-spa", false}, {"eng-spa", true}, {"spa-eng", false}, {"spa-eng", true}};
    for (const auto& [mode, marks] : lanes) {
        auto r = translator.translate(mode, "Hello.", {.timeout = 120s, .keep_marks = marks});
        ASSERT_TRUE(r) << mode << ": " << r.error().message;
        EXPECT_LE(translator.running(), kMaxPipelines);
    }
    EXPECT_EQ(translator.running(), kMaxPipelines);
    EXPECT_EQ(translator.pipeline_group("eng-spa", false), -1);  // the first one used
    EXPECT_GT(translator.pipeline_group("spa-eng", true), 0);
}

TEST(Translator, ABrokenPairIsWordedAsTheCommandLineWordsIt) {
    char tmpl[] = "/tmp/qb-apertium.XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "modes");
    std::ifstream in(ApertiumSetup{}.data_dir + "/modes/eng-spa.mode");
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir / "modes" / "eng-spa.mode")
        << std::regex_replace(body, std::regex("eng-spa\\.automorf\\.bin"), "gone.automorf.bin");
    std::ofstream(dir / "modes" / "spa-eng.mode") << "garbage\n";
    const ApertiumSetup setup{"apertium", dir.string()};
    Translator translator(setup);
    for (const char* mode : {"eng-spa", "spa-eng", "eng-cat", "-d"}) {
        auto direct = translate(setup, mode, "Hello", kPlain);
        auto kept = translator.translate(mode, "Hello", kPlain);
        ASSERT_FALSE(direct) << mode;
        ASSERT_FALSE(kept) << mode;
        EXPECT_EQ(kept.error().message, direct.error().message) << mode;
    }
    fs::remove_all(dir);
}
