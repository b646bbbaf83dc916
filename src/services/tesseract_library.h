// Tesseract's C interface, loaded at the first read instead of with the app:
// the library and what it pulls in (Leptonica, its image formats, OpenMP)
// cost about 2.5 MiB and a share of every start, and most sessions read no
// screen area. OpenMP reads OMP_THREAD_LIMIT when it is loaded, which is now.
#pragma once

#include <tesseract/capi.h>

#include <string>

namespace quillbox {

struct TesseractLibrary {
    decltype(&TessBaseAPICreate) create;
    decltype(&TessBaseAPIDelete) destroy;
    decltype(&TessBaseAPIInit2) init;
    decltype(&TessBaseAPISetVariable) set_variable;
    decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode;
    decltype(&TessBaseAPISetImage) set_image;
    decltype(&TessBaseAPISetSourceResolution) set_source_resolution;
    decltype(&TessBaseAPIDetectOrientationScript) detect_orientation_script;
    decltype(&TessBaseAPIRecognize) recognize;
    decltype(&TessBaseAPIMeanTextConf) mean_text_conf;
    decltype(&TessBaseAPIGetUTF8Text) get_utf8_text;
    decltype(&TessDeleteText) delete_text;
    decltype(&TessBaseAPIGetIterator) get_iterator;
    decltype(&TessResultIteratorNext) iterator_next;
    decltype(&TessResultIteratorWordRecognitionLanguage) word_language;
    decltype(&TessResultIteratorDelete) iterator_delete;
    decltype(&TessBaseAPIClear) clear;
};

// The library, loaded once; null when it cannot be (then *why says why).
const TesseractLibrary* tesseract_library(std::string* why);

}  // namespace quillbox
