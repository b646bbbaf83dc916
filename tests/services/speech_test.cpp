// Speech without a sound device: espeak-ng synthesizes into a buffer with the
// voice of the text's language, for as long as the text takes to say; a stop
// ends a long synthesis early. The language of unnamed text comes from its letters.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/speech_espeak.h"

namespace quillbox::test {
namespace {

TEST(Speech, TheLanguageOfUnnamedTextComesFromItsLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Good evening", "en"},
        {"Добрый вечер", "ru"},
        {"こんばんは、元気ですか", "ja"},
        {"晚上好", "zh"},
        {"안녕하세요", "ko"},
        {"Καλησπέρα", "el"},
        {"", "en"},
    };
    for (const auto& [text, lang] : cases) EXPECT_EQ(guess_language(text), lang) << text;
}

// The popup asks as it is made: the answer comes without loading espeak-ng.
TEST(Speech, TheStatusIsToldWithoutLoadingEspeak) {
    speech::EspeakSpeech espeak;
    EXPECT_TRUE(espeak.status().available) << espeak.status().reason;
    EXPECT_EQ(dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);
    setenv("ESPEAK_DATA_PATH", "/nonexistent-quillbox-test", 1);
    const auto without_data = espeak.status();
    unsetenv("ESPEAK_DATA_PATH");
    EXPECT_FALSE(without_data.available);
    EXPECT_NE(without_data.reason.find("espeak-ng-data"), std::string::npos) << without_data.reason;
}

TEST(Speech, SynthesizedWithTheLanguagesVoiceForAsLongAsTheTextTakes) {
    speech::EspeakSpeech espeak;
    ASSERT_TRUE(espeak.status().available) << espeak.status().reason;
    struct Case {
        const char* text;
        const char* language;
        const char* voice;
    } cases[] = {
        {"Good evening, see you tomorrow morning.", "en", "en"},
        {"Guten Abend, bis morgen früh.", "de", "de"},
        {"Добрый вечер, до завтра.", "", "ru"},  // unnamed: from the letters
        {"晚上好", "zh-TW", "cmn"},
    };
    for (const Case& c : cases) {
        auto s = espeak.synthesize(c.text, c.language);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s.value().voice, c.voice) << c.text;
        EXPECT_GT(s.value().rate, 8000);
        // Speech runs at 2–4 syllables a second: a short sentence is said in 0.5–5 s.
        EXPECT_GT(s.value().seconds(), 0.5) << c.text;
        EXPECT_LT(s.value().seconds(), 5.0) << c.text;
    }
    // Four times the text takes about four times as long.
    const std::string one = "The weather is fine today. ";
    auto short_one = espeak.synthesize(one, "en");
    auto long_one = espeak.synthesize(one + one + one + one, "en");
    ASSERT_TRUE(short_one && long_one);
    const double ratio = long_one.value().seconds() / short_one.value().seconds();
    EXPECT_GT(ratio, 3.0);
    EXPECT_LT(ratio, 5.0);
}

TEST(Speech, AStopEndsALongSynthesis) {
    speech::EspeakSpeech espeak;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "This sentence is one of many in a very long text. ";
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        espeak.stop();
    });
    const auto start = std::chrono::steady_clock::now();
    auto s = espeak.synthesize(text, "en");
    stopper.join();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::cancelled);
    // Whole, the text would take over ten minutes to say; stopped, the synthesis ends at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quillbox::test
