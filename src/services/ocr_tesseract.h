// The text recognizer over the Tesseract library and Debian's language packs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/screen_text.h"

namespace quillbox {

// Bounds of one read: a larger area is scaled down to this many pixels, and
// the recognition stops at the time bound with what it read by then.
inline constexpr long kOcrMostPixels = 4'000'000;
inline constexpr int kOcrBoundMs = 8000;

class TesseractRecognizer final : public TextRecognizer {
public:
    // `tessdata`: the packs' folder; empty: TESSDATA_PREFIX, else Debian's.
    explicit TesseractRecognizer(std::string tessdata = {});
    ~TesseractRecognizer() override;

    void prepare(const std::string& source_lang) override;
    Result<Recognized> recognize(const GrayImage& image, const std::string& source_lang) override;

    // The packs in the folder ("eng", "deu"; not "osd").
    std::vector<std::string> installed() const;
    // The script Tesseract's detection sees in the image ("Latin", "Cyrillic"), or "".
    std::string detect_script(const GrayImage& image);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The image scaled for reading: small screen text doubled (Tesseract reads
// letters of 20 pixels or more best), a huge area shrunk to kOcrMostPixels.
GrayImage scale_for_reading(const GrayImage& image, double* factor);

}  // namespace quillbox
