// The offline translation service against the real apertium (eng-spa pair)
// and against stand-in apertium scripts that fail in every way we know.
#include "offline/apertium.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace quillbox;
using namespace quillbox::offline;
using namespace std::chrono_literals;

namespace {

const std::string kFakes = QB_FAKE_APERTIUM_DIR;

// A data folder of our own with a modes/ subfolder.
class DataDir {
public:
    DataDir() {
        char tmpl[] = "/tmp/qb-apertium.XXXXXX";
        root_ = ::mkdtemp(tmpl);
        fs::create_directories(root_ / "modes");
    }
    ~DataDir() { fs::remove_all(root_); }
    void mode(const std::string& name, const std::string& body = "cat\n") {
        std::ofstream(root_ / "modes" / (name + ".mode")) << body;
    }
    std::string path() const { return root_.string(); }

private:
    fs::path root_;
};

ApertiumSetup real() { return ApertiumSetup{}; }

// Apertium starts a dozen processes per run: on a loaded machine one run took
// 8 s, so the real runs get a wide bound.
const TranslateOptions kReal{.timeout = std::chrono::seconds(120)};
const TranslateOptions kRealMarked{.timeout = std::chrono::seconds(120), .keep_marks = true};

// Processes of the group that still run. Killed members whose parent died
// first wait as zombies until the machine's init reaps them: those are done.
int live_members(pid_t group) {
    int live = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') ++live;
    }
    return live;
}

ApertiumSetup fake(const std::string& script, const DataDir& dir) {
    return ApertiumSetup{kFakes + "/" + script, dir.path()};
}

}  // namespace

TEST(RealApertium, TranslatesEnglishSentencesToTheirExactSpanish) {
    ASSERT_TRUE(program_found("apertium")) << "scripts/packages.txt installs apertium";
    const auto modes = installed_modes(real().data_dir);
    ASSERT_NE(std::find(modes.begin(), modes.end(), "eng-spa"), modes.end()) << "apertium-eng-spa is installed";
    // What apertium -u eng-spa gives, ends trimmed (it leaves a space for a dropped pronoun).
    const std::pair<const char*, const char*> cases[] = {
        {"Hello world, how are you today?", "Hola Mundo, cómo eres hoy?"},
        {"The cat sleeps on the red sofa.", "Los sueños de gato en el sofá rojo."},
        {"I would like a cup of coffee, please.", "Me gustaría una taza de café, complacer."},
        {"We are going to the beach tomorrow morning.", "Estamos yendo a la playa mañana por la mañana."},
        {"The book is on the table.", "El libro es en la mesa."},
        {"Where is the train station?", "Dónde es la canal de tren?"},
        {"She has two dogs and a cat.", "Tiene dos perros y un gato."},
        {"Line one.\nLine two.", "Línea un.\nLínea dos."},
        {"Prices: [a] ^b$ /c/ @d *e \\f", "Precios: [un] ^b$ /c/ @d *e \\f"},
    };
    for (const auto& [english, spanish] : cases) {
        auto r = translate(real(), "eng-spa", english, kReal);
        ASSERT_TRUE(r) << english << ": " << r.error().message;
        EXPECT_EQ(r.value(), spanish) << english;
    }
}

TEST(RealApertium, MarksUnknownWordsOnlyWhenAskedTo) {
    auto marked = translate(real(), "eng-spa", "The zorblat sleeps.", kRealMarked);
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_NE(marked.value().find("*zorblat"), std::string::npos) << marked.value();
    auto plain = translate(real(), "eng-spa", "The zorblat sleeps.", kReal);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain.value().find('*'), std::string::npos) << plain.value();
    EXPECT_NE(plain.value().find("zorblat"), std::string::npos) << plain.value();
}

TEST(RealApertium, TranslatesWhateverLocaleTheSessionNames) {
    // A desktop language whose locale is not generated here made the pipeline refuse to start.
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    auto r = translate(real(), "eng-spa", "The book is on the table.", kReal);
    ::unsetenv("LC_ALL");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "El libro es en la mesa.");
}

TEST(RealApertium, ABrokenPairSaysWhatFailed) {
    DataDir dir;
    std::ifstream in(real().data_dir + "/modes/eng-spa.mode");
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(body.empty());
    // A pair whose data file is gone, and a mode file that is not a pipeline at all.
    dir.mode("eng-spa", std::regex_replace(body, std::regex("eng-spa\\.automorf\\.bin"), "gone.automorf.bin"));
    dir.mode("spa-eng", "garbage\n");
    const ApertiumSetup setup{"apertium", dir.path()};

    auto missing_data = translate(setup, "eng-spa", "Hello", kReal);
    ASSERT_FALSE(missing_data);
    EXPECT_NE(missing_data.error().message.find("Apertium gave no translation (pair eng-spa): Error: Cannot open file"),
              std::string::npos)
        << missing_data.error().message;

    auto not_a_mode = translate(setup, "spa-eng", "Hola", kReal);
    ASSERT_FALSE(not_a_mode);
    EXPECT_NE(not_a_mode.error().message.find("Apertium failed (pair spa-eng), exit status 127: "), std::string::npos)
        << not_a_mode.error().message;
}

TEST(Modes, AreTheModeFilesOfTheDataFolderWithPairNames) {
    DataDir dir;
    for (const char* name : {"spa-eng_US", "eng-spa", "en-gl", "hbs_HR-eng", "-d", "eng", "a-b", "../x-y"}) dir.mode(name);
    std::ofstream(dir.path() + "/modes/README") << "not a mode";
    fs::create_directories(dir.path() + "/modes/cat-ita.mode");  // a folder, not a file
    EXPECT_EQ(installed_modes(dir.path()), (std::vector<std::string>{"en-gl", "eng-spa", "hbs_HR-eng", "spa-eng_US"}));
    EXPECT_TRUE(installed_modes(dir.path() + "/nowhere").empty());
}

TEST(Modes, DesktopLanguageComesFromTheLocale) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* want;
    } cases[] = {
        {"", "", "es_ES.UTF-8", "es"},  {"", "ca_ES@valencia", "en_US.UTF-8", "ca"},
        {"fr_FR", "", "es_ES", "fr"},  {"", "", "C.UTF-8", ""},
        {"", "", "POSIX", ""},          {"", "", "", ""},
    };
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.all, 1);
        ::setenv("LC_MESSAGES", c.messages, 1);
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(desktop_language(), c.want) << c.all << "|" << c.messages << "|" << c.lang;
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
}

TEST(Faults, EachEndsWithAPlainMessageAndNoProcessLeft) {
    DataDir dir;
    dir.mode("eng-spa");
    const struct {
        const char* script;
        const char* message;
        ErrorKind kind;
    } cases[] = {
        {"apertium-hang", "Offline translation did not finish within 2 s and was stopped (pair eng-spa).",
         ErrorKind::timeout},
        {"apertium-crash", "Apertium stopped unexpectedly (signal 11, Segmentation fault) (pair eng-spa).",
         ErrorKind::none},
        {"apertium-garbage", "Apertium answered with something that is not text (pair eng-spa).", ErrorKind::none},
        {"apertium-flood", "Apertium answered with far more than a translation and was stopped (pair eng-spa).",
         ErrorKind::none},
        {"apertium-fail",
         "Apertium failed (pair eng-spa), exit status 1: Error: Cannot open file 'eng-spa.automorf.bin' for reading.",
         ErrorKind::none},
        {"no-such-apertium", "Apertium is not installed: install the Debian package apertium.", ErrorKind::start},
    };
    for (const auto& c : cases) {
        const std::string pidfile = dir.path() + "/pid";
        ::setenv("QB_FAKE_PIDFILE", pidfile.c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        auto r = translate(fake(c.script, dir), "eng-spa", "Hello world", {.timeout = 1500ms});
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(r.error().message, c.message) << c.script;
        EXPECT_EQ(r.error().kind, c.kind) << c.script;
        EXPECT_LT(took, 6s) << c.script;
        // The script's whole process group is gone (the hang's sleep included).
        if (std::ifstream f(pidfile); f) {
            pid_t group = 0;
            f >> group;
            ASSERT_GT(group, 0);
            for (int i = 0; i < 200 && live_members(group) > 0; ++i) std::this_thread::sleep_for(10ms);
            EXPECT_EQ(live_members(group), 0) << c.script << ": process group " << group << " still runs";
            fs::remove(pidfile);
        }
    }
    ::unsetenv("QB_FAKE_PIDFILE");
}

TEST(Faults, BadInputIsRefusedBeforeAnythingRuns) {
    DataDir dir;
    dir.mode("eng-spa");
    const ApertiumSetup setup = fake("apertium-args", dir);
    const struct {
        std::string mode;
        std::string text;
        std::string message;
    } cases[] = {
        {"eng-spa", std::string(1024 * 1024, 'a'),
         "The text is too long for offline translation: 1.0 MB, at most 256 KB at once. Select less text and try "
         "again."},
        {"eng-spa", std::string("PNG\0\0\0\x01\x02", 8),
         "The selection is not plain text (it holds binary data): offline translation takes text only."},
        {"eng-spa", "bad \xff\xfe utf-8",
         "The selection is not plain text (it holds binary data): offline translation takes text only."},
        {"eng-cat", "Hello", "The offline language pair eng-cat is not installed (no " + dir.path() +
                                 "/modes/eng-cat.mode)."},
        {"-d", "Hello", "There is no offline language pair named \"-d\"."},
    };
    for (const auto& c : cases) {
        auto r = translate(setup, c.mode, c.text, {});
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(translate(setup, "eng-spa", std::string(1024 * 1024, 'a'), {}).error().kind, ErrorKind::too_large);
}

TEST(Faults, TheTextGoesOnStandardInputWithAnArgumentList) {
    DataDir dir;
    dir.mode("eng-spa");
    const std::string text = "Hello $(touch /tmp/qb-never) `id`; \"quoted\" 'x' | tee";
    auto r = translate(fake("apertium-args", dir), "eng-spa", text, {});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "-d|" + dir.path() + "|-u|eng-spa|" + text);
    auto marked = translate(fake("apertium-args", dir), "eng-spa", "x", {.keep_marks = true});
    EXPECT_EQ(marked.value(), "-d|" + dir.path() + "|eng-spa|x");
    EXPECT_FALSE(fs::exists("/tmp/qb-never"));
}

TEST(Faults, ACancelEndsAHangingRunAtOnce) {
    DataDir dir;
    dir.mode("eng-spa");
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = translate(fake("apertium-hang", dir), "eng-spa", "Hello", {.timeout = 60s, .cancel = &cancel});
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
    EXPECT_EQ(r.error().message, "Translation cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}
