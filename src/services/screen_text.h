// Text read from an area of the screen: the user picks the area (a platform
// backend), the recognizer reads it. The pages reach it through the route
// `screen.read_area`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace quillbox {

// 8-bit grey pixels, row after row, no padding.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Lets the user drag a rectangle over the screen as it was at the call and
// hands back its pixels. Blocks its (worker) thread until the user is done;
// nullopt when the user cancelled (Escape, or a click without a drag).
class ScreenAreaSource {
public:
    virtual ~ScreenAreaSource() = default;
    virtual Result<std::optional<GrayImage>> pick() = 0;
};

struct Recognized {
    std::string text;      // empty: no text in the area
    std::string language;  // the pages' code of the language most words were read in ("de"), or ""
    std::string packs;     // the language packs used ("eng+deu")
    double scale = 1;      // how the area was scaled before reading
    bool cut_short = false;  // stopped at the time bound; the text is what was read by then
};

// Reads the text of an image. `source_lang` is the pages' language code
// ("auto", "en", "zh-TW", …). Safe to call from any thread, one at a time.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Loads what `source_lang` needs ahead of the read (while the user drags).
    virtual void prepare(const std::string& source_lang) = 0;
    virtual Result<Recognized> recognize(const GrayImage& image, const std::string& source_lang) = 0;
};

// The area picked, then read.
class ScreenText {
public:
    ScreenText(std::shared_ptr<ScreenAreaSource> source, std::shared_ptr<TextRecognizer> recognizer, std::string missing)
        : source_(std::move(source)), recognizer_(std::move(recognizer)), missing_(std::move(missing)) {}

    // Cancelled by the user: an error of kind `cancelled`.
    Result<Recognized> read_area(const std::string& source_lang);
    bool available() const { return source_ != nullptr; }

private:
    std::shared_ptr<ScreenAreaSource> source_;
    std::shared_ptr<TextRecognizer> recognizer_;
    std::string missing_;  // why there is no source, for the user
};

}  // namespace quillbox
