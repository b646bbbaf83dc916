// Reading text off the screen: which language packs a setting or a script
// takes, Tesseract on text drawn as a screen shows it (two languages, two
// fonts, Auto-detect by script), an empty area, a huge area within the time
// bound, a missing pack; and the route's answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "services/ocr_languages.h"
#include "services/ocr_tesseract.h"
#include "services/screen_routes.h"
#include "services/tesseract_library.h"
#include "shell/service_router.h"
#include "text_image.h"

namespace quillbox::test {
namespace {

using namespace std::chrono;

// Tesseract, and OpenMP with it, load at the first read: OpenMP then takes
// the thread limit the app set in its environment as it started.
TEST(TesseractLibrary, LoadsAtFirstUseAndOpenMpTakesTheLimitSetBefore) {
    EXPECT_EQ(dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr) << "OpenMP was loaded with the program";
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::string why;
    ASSERT_NE(tesseract_library(&why), nullptr) << why;
    void* gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(gomp, nullptr);
    auto thread_limit = reinterpret_cast<int (*)()>(dlsym(gomp, "omp_get_thread_limit"));
    ASSERT_NE(thread_limit, nullptr);
    EXPECT_EQ(thread_limit(), 1);
    dlclose(gomp);
}

TEST(OcrPacks, ChoiceBySettingOrScript) {
    const std::vector<std::string> installed = {"deu", "eng", "rus"};
    struct Case {
        const char* lang;
        const char* script;
        const char* packs;
        const char* missing;
    } cases[] = {
        {"de", "", "deu", ""},
        {"en", "Cyrillic", "eng", ""},  // a named language wins over the script
        {"fr", "", "", "fra"},
        {"zh-TW", "", "", "chi_tra"},
        {"auto", "Latin", "eng+deu", ""},  // the installed Latin packs, most common first
        {"auto", "Cyrillic", "rus", ""},
        {"auto", "Han", "", "chi_sim"},
        {"auto", "", "eng+deu", ""},  // no script seen: Latin
        {"sw", "", "", "swa"},
    };
    for (const Case& c : cases) {
        const ocr::PackChoice choice = ocr::choose_packs(c.lang, c.script, installed);
        EXPECT_EQ(choice.packs, c.packs) << c.lang << " " << c.script;
        EXPECT_EQ(choice.missing, c.missing) << c.lang << " " << c.script;
    }
    // At most three packs for one script.
    const std::vector<std::string> many = {"deu", "eng", "fra", "ita", "spa"};
    EXPECT_EQ(ocr::choose_packs("auto", "Latin", many).packs, "eng+deu+fra");
}

TEST(OcrPacks, AMissingPackNamesTheDebianPackage) {
    EXPECT_EQ(ocr::debian_package("chi_sim"), "tesseract-ocr-chi-sim");
    EXPECT_EQ(ocr::missing_pack_message("fr", "", "fra"),
              "French text cannot be read: its language pack is not installed. Install the package "
              "tesseract-ocr-fra (sudo apt install tesseract-ocr-fra).");
    EXPECT_EQ(ocr::missing_pack_message("auto", "Han", "chi_sim"),
              "Text in Han script cannot be read: its language pack is not installed. Install the package "
              "tesseract-ocr-chi-sim (sudo apt install tesseract-ocr-chi-sim).");
}

TEST(OcrScale, SmallTextIsDoubledAndAHugeAreaShrunkToTheBound) {
    double f = 0;
    GrayImage small{600, 200, std::vector<std::uint8_t>(600 * 200, 255)};
    EXPECT_EQ(scale_for_reading(small, &f).width, 1200);
    EXPECT_EQ(f, 2);
    GrayImage huge{5000, 3000, std::vector<std::uint8_t>(5000 * 3000, 255)};
    const GrayImage shrunk = scale_for_reading(huge, &f);
    EXPECT_LT(f, 1);
    EXPECT_LE(static_cast<long>(shrunk.width) * shrunk.height, kOcrMostPixels);
    EXPECT_GT(static_cast<long>(shrunk.width) * shrunk.height, kOcrMostPixels * 9 / 10);
}

class Tesseract : public ::testing::Test {
protected:
    static TesseractRecognizer& ocr() {
        static TesseractRecognizer one;
        return one;
    }
    static std::string read(const GrayImage& image, const std::string& lang) {
        auto r = ocr().recognize(image, lang);
        EXPECT_TRUE(r) << r.error().message;
        return r ? r.value().text : "";
    }
};

TEST_F(Tesseract, TheDebianPacksOfThisMachineAreThere) {
    const auto packs = ocr().installed();
    for (const char* pack : {"eng", "deu", "rus"})
        EXPECT_NE(std::find(packs.begin(), packs.end(), pack), packs.end()) << pack;
}

// Clear screen type is read word for word, in the language the settings name
// or, on Auto-detect, in the packs of the script seen.
TEST_F(Tesseract, ClearTextWordForWord) {
    struct Case {
        const char* lang;
        TextLine line;
        const char* detected;
    } cases[] = {
        {"en", {"DejaVu Sans 16px", "The quick brown fox jumps over the lazy dog"}, "en"},
        {"de", {"DejaVu Serif 16px", "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich"}, "de"},
        {"auto", {"DejaVu Sans 18px", "Съешь же ещё этих мягких французских булок, да выпей чаю"}, "ru"},
        {"auto", {"DejaVu Sans 18px", "Falsches Üben von Xylophonmusik quält jeden größeren Zwerg"}, "de"},
    };
    for (const Case& c : cases) {
        auto r = ocr().recognize(draw_text({c.line}), c.lang);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r.value().text, c.line.text) << c.lang << " with " << r.value().packs;
        EXPECT_EQ(r.value().language, c.detected) << c.line.text;
    }
}

TEST_F(Tesseract, TwoLanguagesInTwoFontsOnAutoDetect) {
    const GrayImage image = draw_text({{"DejaVu Sans 20px", "Good evening, see you tomorrow"},
                                       {"DejaVu Serif 20px", "Guten Abend, bis morgen früh"}});
    EXPECT_EQ(read(image, "auto"), "Good evening, see you tomorrow\nGuten Abend, bis morgen früh");
}

TEST_F(Tesseract, AnAreaWithoutTextHasNone) {
    GrayImage white{400, 120, std::vector<std::uint8_t>(400 * 120, 255)};
    EXPECT_EQ(read(white, "auto"), "");
    // A frame and a bar, no letters.
    GrayImage shapes = white;
    for (int x = 0; x < 400; ++x) shapes.pixels[60 * 400 + x] = 0;
    for (int y = 0; y < 120; ++y) shapes.pixels[y * 400 + 10] = 0;
    EXPECT_EQ(read(shapes, "en"), "");
}

// A whole screen at 5120 × 2880 is shrunk to 4 MP and read within the bound.
TEST_F(Tesseract, AHugeAreaIsScaledAndBoundedInTime) {
    const GrayImage huge = draw_text({{"DejaVu Sans 64px", "Large text on a very large screen"}}, 5120, 2880, 200);
    const auto start = steady_clock::now();
    auto r = ocr().recognize(huge, "en");
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_LT(r.value().scale, 1);
    EXPECT_EQ(r.value().text, "Large text on a very large screen");
    // The recognition stops at kOcrBoundMs; the rest (scaling, layout) is a fraction of it.
    EXPECT_LT(took, kOcrBoundMs + 4000) << took << " ms";
}

TEST(TesseractPacks, AMissingPackIsNamedNotGuessed) {
    // A pack folder with English only.
    const auto dir = std::filesystem::temp_directory_path() / ("qb-tessdata-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", dir / "eng.traineddata",
                               std::filesystem::copy_options::overwrite_existing);
    TesseractRecognizer only_english(dir.string());
    const GrayImage image = draw_text({{"DejaVu Sans 18px", "Съешь же ещё этих мягких булок"}});
    auto russian = only_english.recognize(image, "ru");
    ASSERT_FALSE(russian);
    EXPECT_NE(russian.error().message.find("sudo apt install tesseract-ocr-rus"), std::string::npos)
        << russian.error().message;
    auto english = only_english.recognize(draw_text({{"DejaVu Sans 18px", "Plain English text"}}), "en");
    ASSERT_TRUE(english) << english.error().message;
    EXPECT_EQ(english.value().text, "Plain English text");
    std::filesystem::remove_all(dir);
}

// The route: the pick's cancel is the code "cancelled"; no capture says why.
class ScriptedSource : public ScreenAreaSource {
public:
    explicit ScriptedSource(std::optional<GrayImage> image) : image_(std::move(image)) {}
    Result<std::optional<GrayImage>> pick() override { return image_; }

private:
    std::optional<GrayImage> image_;
};

class NoSpeech : public Speech {
public:
    Availability status() override { return {false, {}, "none here"}; }
    Result<void> speak(const std::string&, const std::string&, std::function<void()>) override {
        return make_error("none here");
    }
    void stop() override {}
};

Result<Json> call(ServiceRouter& router, const std::string& route, const Json& args) {
    std::promise<Result<Json>> answer;
    router.call(route, args, PageRef{}, [&](Result<Json> r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
}

TEST(ScreenRoutes, ReadCancelledOrWithoutCapture) {
    auto recognizer = std::make_shared<TesseractRecognizer>();
    struct Case {
        std::shared_ptr<ScreenAreaSource> source;
        const char* text;       // expected text, or nullptr for an error
        const char* error;      // part of the error
        const char* code;       // its kind
    } cases[] = {
        {std::make_shared<ScriptedSource>(draw_text({{"DejaVu Sans 18px", "Read me aloud"}})), "Read me aloud", "", ""},
        {std::make_shared<ScriptedSource>(std::nullopt), nullptr, "Cancelled", "cancelled"},
        {nullptr, nullptr, "no capture here", ""},
    };
    for (const Case& c : cases) {
        ServiceRouter router;
        register_screen_routes(router, std::make_shared<ScreenText>(c.source, recognizer, "no capture here"),
                               std::make_shared<NoSpeech>());
        auto r = call(router, "screen.read_area", {{"sourceLang", "en"}});
        if (c.text) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r.value()["text"], c.text);
            EXPECT_EQ(r.value()["packs"], "eng");
            EXPECT_EQ(r.value()["cutShort"], false);
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
            const char* code = error_kind_code(r.error().kind);
            EXPECT_STREQ(code ? code : "", c.code);
        }
    }
    ServiceRouter router;
    register_screen_routes(router, std::make_shared<ScreenText>(nullptr, recognizer, "x"), std::make_shared<NoSpeech>());
    auto status = call(router, "speech.status", Json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ(status.value(), (Json{{"available", false}, {"engine", ""}, {"reason", "none here"}}));
    auto spoken = call(router, "speech.speak", {{"text", "hello"}});
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error().message, "none here");
}

}  // namespace
}  // namespace quillbox::test
