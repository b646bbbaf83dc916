#include "services/tesseract_library.h"

#include "shell/loaded_library.h"

namespace quillbox {
namespace {

struct Loaded {
    TesseractLibrary functions{};
    std::string error;
};

Loaded load() {
    // Debian 12's soname; the C interface is stable across Tesseract 5.
    LoadedLibrary library("libtesseract.so.5");
    Loaded loaded;
    TesseractLibrary& f = loaded.functions;
    library.bind("TessBaseAPICreate", f.create);
    library.bind("TessBaseAPIDelete", f.destroy);
    library.bind("TessBaseAPIInit2", f.init);
    library.bind("TessBaseAPISetVariable", f.set_variable);
    library.bind("TessBaseAPISetPageSegMode", f.set_page_seg_mode);
    library.bind("TessBaseAPISetImage", f.set_image);
    library.bind("TessBaseAPISetSourceResolution", f.set_source_resolution);
    library.bind("TessBaseAPIDetectOrientationScript", f.detect_orientation_script);
    library.bind("TessBaseAPIRecognize", f.recognize);
    library.bind("TessBaseAPIMeanTextConf", f.mean_text_conf);
    library.bind("TessBaseAPIGetUTF8Text", f.get_utf8_text);
    library.bind("TessDeleteText", f.delete_text);
    library.bind("TessBaseAPIGetIterator", f.get_iterator);
    library.bind("TessResultIteratorNext", f.iterator_next);
    library.bind("TessResultIteratorWordRecognitionLanguage", f.word_language);
    library.bind("TessResultIteratorDelete", f.iterator_delete);
    library.bind("TessBaseAPIClear", f.clear);
    if (!library.ok()) loaded.error = "Tesseract could not be loaded: " + library.error();
    return loaded;
}

}  // namespace

const TesseractLibrary* tesseract_library(std::string* why) {
    static const Loaded loaded = load();
    if (!loaded.error.empty()) {
        if (why) *why = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace quillbox
