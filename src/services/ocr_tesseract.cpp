#include "services/ocr_tesseract.h"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "services/ocr_languages.h"
#include "services/tesseract_library.h"

namespace quillbox {
namespace {

constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";
constexpr long kDoubleBelowPixels = 500'000;
constexpr int kScreenPpi = 96;

std::string tessdata_folder(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) return env;
    return kDebianTessdata;
}

// One Tesseract instance, deleted through the loaded library.
class Instance {
public:
    Instance(const TesseractLibrary& lib, TessBaseAPI* api) : lib_(lib), api_(api) {}
    ~Instance() { lib_.destroy(api_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    TessBaseAPI* get() const { return api_; }

private:
    const TesseractLibrary& lib_;
    TessBaseAPI* api_;
};

// An instance with these packs loaded; null when Tesseract refuses them.
std::unique_ptr<Instance> load_packs(const TesseractLibrary& lib, const std::string& folder, const std::string& packs,
                                     tesseract::OcrEngineMode engine, tesseract::PageSegMode mode) {
    auto instance = std::make_unique<Instance>(lib, lib.create());
    if (lib.init(instance->get(), folder.c_str(), packs.c_str(), engine) != 0) return nullptr;
    // Tesseract prints its own warnings on stderr ("Estimating resolution …");
    // the app says what matters itself.
    lib.set_variable(instance->get(), "debug_file", "/dev/null");
    lib.set_page_seg_mode(instance->get(), mode);
    return instance;
}

bool has_word_characters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80 || std::isalnum(c); });
}

// Tesseract's lines, each without the spaces at its end, and no form feed.
std::string tidy(const char* raw) {
    std::string out;
    std::string line;
    auto flush = [&] {
        line.erase(line.find_last_not_of(" \t\f") == std::string::npos ? 0 : line.find_last_not_of(" \t\f") + 1);
        out += line;
    };
    for (const char* p = raw; p && *p; ++p) {
        if (*p == '\n') {
            flush();
            out += '\n';
            line.clear();
        } else if (*p != '\f') {
            line += *p;
        }
    }
    flush();
    const auto first = out.find_first_not_of("\n ");
    if (first == std::string::npos) return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of("\n ") + 1);
    return out;
}

}  // namespace

GrayImage scale_for_reading(const GrayImage& image, double* factor) {
    const long pixels = static_cast<long>(image.width) * image.height;
    double f = 1;
    if (pixels > kOcrMostPixels) f = std::sqrt(static_cast<double>(kOcrMostPixels) / pixels);
    else if (pixels <= kDoubleBelowPixels) f = 2;
    if (factor) *factor = f;
    if (f == 1) return image;
    GrayImage out;
    out.width = std::max(1, static_cast<int>(image.width * f));
    out.height = std::max(1, static_cast<int>(image.height * f));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    if (f > 1) {
        // Bilinear: doubled letters keep smooth edges.
        for (int y = 0; y < out.height; ++y) {
            const double sy = std::clamp((y + 0.5) / f - 0.5, 0.0, image.height - 1.0);
            const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, image.height - 1);
            const double wy = sy - y0;
            for (int x = 0; x < out.width; ++x) {
                const double sx = std::clamp((x + 0.5) / f - 0.5, 0.0, image.width - 1.0);
                const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, image.width - 1);
                const double wx = sx - x0;
                auto at = [&](int xx, int yy) { return image.pixels[static_cast<std::size_t>(yy) * image.width + xx]; };
                const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
                const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
                out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                    static_cast<std::uint8_t>(top * (1 - wy) + bottom * wy + 0.5);
            }
        }
        return out;
    }
    // Shrinking: the mean of the source pixels each target pixel covers.
    for (int y = 0; y < out.height; ++y) {
        const int sy0 = static_cast<int>(y / f), sy1 = std::max(sy0 + 1, std::min(image.height, static_cast<int>((y + 1) / f)));
        for (int x = 0; x < out.width; ++x) {
            const int sx0 = static_cast<int>(x / f), sx1 = std::max(sx0 + 1, std::min(image.width, static_cast<int>((x + 1) / f)));
            unsigned sum = 0, n = 0;
            for (int yy = sy0; yy < sy1 && yy < image.height; ++yy)
                for (int xx = sx0; xx < sx1 && xx < image.width; ++xx, ++n)
                    sum += image.pixels[static_cast<std::size_t>(yy) * image.width + xx];
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = static_cast<std::uint8_t>(n ? sum / n : 255);
        }
    }
    return out;
}

struct TesseractRecognizer::Impl {
    std::string folder;
    std::mutex mutex;
    const TesseractLibrary* lib = nullptr;  // loaded at the first use
    std::string lib_error;
    std::unique_ptr<Instance> reader;  // kept for the next read: loading a pack takes 0.1–0.3 s
    std::string reader_packs;
    std::unique_ptr<Instance> detector;  // script detection ("osd")
    bool detector_failed = false;

    const TesseractLibrary* library() {
        if (!lib && lib_error.empty()) lib = tesseract_library(&lib_error);
        return lib;
    }

    // The reader for these packs, loaded when it is not yet; null when Tesseract refuses them.
    Instance* reader_for(const std::string& packs) {
        if (reader && reader_packs == packs) return reader.get();
        reader.reset();
        if (!library()) return nullptr;
        reader = load_packs(*lib, folder, packs, tesseract::OEM_LSTM_ONLY, tesseract::PSM_AUTO);
        reader_packs = reader ? packs : "";
        return reader.get();
    }

    Instance* script_detector() {
        if (detector || detector_failed) return detector.get();
        if (library()) detector = load_packs(*lib, folder, "osd", tesseract::OEM_TESSERACT_ONLY, tesseract::PSM_OSD_ONLY);
        detector_failed = !detector;
        return detector.get();
    }

    std::vector<std::string> installed() const {
        std::vector<std::string> packs;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.path().extension() != ".traineddata") continue;
            std::string name = entry.path().stem().string();
            if (name != "osd" && name != "equ") packs.push_back(std::move(name));
        }
        std::sort(packs.begin(), packs.end());
        return packs;
    }

    std::string detect_script(const GrayImage& image) {
        Instance* detector = script_detector();
        if (!detector) return {};
        TessBaseAPI* api = detector->get();
        lib->set_image(api, image.pixels.data(), image.width, image.height, 1, image.width);
        lib->set_source_resolution(api, kScreenPpi * 2);
        int degrees = 0;
        float orientation_confidence = 0, script_confidence = 0;
        const char* script = nullptr;
        const bool found =
            lib->detect_orientation_script(api, &degrees, &orientation_confidence, &script, &script_confidence);
        lib->clear(api);
        return found && script ? script : "";
    }
};

TesseractRecognizer::TesseractRecognizer(std::string tessdata) : impl_(std::make_unique<Impl>()) {
    impl_->folder = tessdata_folder(tessdata);
}

TesseractRecognizer::~TesseractRecognizer() = default;

std::vector<std::string> TesseractRecognizer::installed() const { return impl_->installed(); }

std::string TesseractRecognizer::detect_script(const GrayImage& image) {
    std::lock_guard lock(impl_->mutex);
    double factor = 1;
    return impl_->detect_script(scale_for_reading(image, &factor));
}

void TesseractRecognizer::prepare(const std::string& source_lang) {
    std::lock_guard lock(impl_->mutex);
    const auto installed = impl_->installed();
    if (source_lang == "auto") impl_->script_detector();
    // Auto-detect most often meets Latin letters.
    const ocr::PackChoice choice = ocr::choose_packs(source_lang, "Latin", installed);
    if (!choice.packs.empty()) impl_->reader_for(choice.packs);
}

Result<Recognized> TesseractRecognizer::recognize(const GrayImage& image, const std::string& source_lang) {
    std::lock_guard lock(impl_->mutex);
    Recognized out;
    if (image.empty()) return out;
    const GrayImage scaled = scale_for_reading(image, &out.scale);

    std::string script;
    if (source_lang == "auto") script = impl_->detect_script(scaled);
    const ocr::PackChoice choice = ocr::choose_packs(source_lang, script, impl_->installed());
    if (choice.packs.empty()) return make_error(ocr::missing_pack_message(source_lang, script, choice.missing));
    const auto began = std::chrono::steady_clock::now();
    struct Pass {
        std::string text;
        std::map<std::string, int> votes;  // words per pack
        bool cut_short = false;
        int confidence = 0;  // Tesseract's mean over the words, 0–100
    };
    auto read = [&](const std::string& packs, int bound_ms) -> Result<Pass> {
        Instance* reader = impl_->reader_for(packs);
        if (!reader) {
            if (!impl_->lib) return make_error(impl_->lib_error);
            return make_error("Tesseract could not load the language packs " + packs + " from " + impl_->folder);
        }
        const TesseractLibrary& lib = *impl_->lib;
        TessBaseAPI* api = reader->get();
        lib.set_image(api, scaled.pixels.data(), scaled.width, scaled.height, 1, scaled.width);
        lib.set_source_resolution(api, static_cast<int>(kScreenPpi * out.scale));
        tesseract::ETEXT_DESC monitor;
        monitor.set_deadline_msecs(bound_ms);
        lib.recognize(api, &monitor);
        Pass pass;
        pass.cut_short = monitor.deadline_exceeded();
        pass.confidence = lib.mean_text_conf(api);
        char* raw = lib.get_utf8_text(api);
        pass.text = tidy(raw);
        lib.delete_text(raw);
        if (TessResultIterator* it = lib.get_iterator(api)) {
            do {
                if (const char* lang = lib.word_language(it); lang) ++pass.votes[lang];
            } while (lib.iterator_next(it, tesseract::RIL_WORD));
            lib.iterator_delete(it);
        }
        lib.clear(api);
        return pass;
    };
    auto most_read = [](const Pass& pass) {
        const auto best = std::max_element(pass.votes.begin(), pass.votes.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        return best == pass.votes.end() ? std::string() : best->first;
    };
    // The pack after the first with the most words, when it read a quarter of them or more.
    auto runner_up = [](const Pass& pass, const std::string& first_pack) {
        int total = 0, most = 0;
        std::string pack;
        for (const auto& [p, n] : pass.votes) {
            total += n;
            if (p != first_pack && n > most) most = n, pack = p;
        }
        return most * 4 >= total && total > 0 ? pack : std::string();
    };

    auto first = read(choice.packs, kOcrBoundMs);
    if (!first) return first.error();
    Pass pass = std::move(first).value();
    out.packs = choice.packs;
    // Tesseract tries the first pack first and keeps its reading of a word
    // whenever it is plausible ("Boxkampfer" for "Boxkämpfer"): where another
    // pack of the script read a good part of the words, it reads again in
    // front.
    const std::string first_pack = choice.packs.substr(0, choice.packs.find('+'));
    const std::string lead = runner_up(pass, first_pack);
    const int left = kOcrBoundMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - began)
                                                        .count());
    if (!lead.empty() && lead != first_pack && !pass.cut_short && left > 0) {
        std::string packs = lead;
        for (std::size_t at = 0; at <= choice.packs.size();) {
            const std::size_t plus = std::min(choice.packs.find('+', at), choice.packs.size());
            const std::string pack = choice.packs.substr(at, plus - at);
            if (pack != lead) packs += "+" + pack;
            at = plus + 1;
        }
        auto again = read(packs, left);
        // The first pack's confidence in its own misreadings is high: the
        // other reading wins unless it is clearly less sure.
        if (again && again.value().confidence + 5 >= pass.confidence) {
            pass = std::move(again).value();
            out.packs = packs;
        }
    }
    out.cut_short = pass.cut_short;
    out.text = has_word_characters(pass.text) ? pass.text : "";
    // The language most words were read in, for the voice and the popup.
    if (!out.text.empty()) out.language = ocr::language_for_pack(most_read(pass));
    return out;
}

}  // namespace quillbox
