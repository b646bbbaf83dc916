#include "services/screen_text.h"

#include <thread>

namespace quillbox {

Result<Recognized> ScreenText::read_area(const std::string& source_lang) {
    if (!source_) return make_error(missing_);
    // The language packs load while the user drags: the read starts at once after the release.
    std::thread warm([r = recognizer_, source_lang] { r->prepare(source_lang); });
    auto picked = source_->pick();
    warm.join();
    if (!picked) return picked.error();
    if (!picked.value()) return make_error("Cancelled", ErrorKind::cancelled);
    return recognizer_->recognize(*picked.value(), source_lang);
}

}  // namespace quillbox
