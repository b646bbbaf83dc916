#include "services/ocr_languages.h"

#include <algorithm>
#include <cstring>

namespace quillbox::ocr {
namespace {

struct Language {
    const char* code;  // the pages' code (ui/src/engine/providers.ts)
    const char* pack;  // Tesseract's
    const char* name;
};

constexpr Language kLanguages[] = {
    {"en", "eng", "English"},      {"zh", "chi_sim", "Chinese"},   {"zh-TW", "chi_tra", "Chinese (Traditional)"},
    {"ja", "jpn", "Japanese"},     {"ko", "kor", "Korean"},        {"es", "spa", "Spanish"},
    {"fr", "fra", "French"},       {"de", "deu", "German"},        {"ru", "rus", "Russian"},
    {"ar", "ara", "Arabic"},       {"pt", "por", "Portuguese"},    {"it", "ita", "Italian"},
    {"nl", "nld", "Dutch"},        {"pl", "pol", "Polish"},        {"tr", "tur", "Turkish"},
    {"vi", "vie", "Vietnamese"},   {"th", "tha", "Thai"},          {"hi", "hin", "Hindi"},
    {"bn", "ben", "Bengali"},      {"ms", "msa", "Malay"},         {"id", "ind", "Indonesian"},
    {"tl", "tgl", "Filipino"},     {"uk", "ukr", "Ukrainian"},     {"cs", "ces", "Czech"},
    {"sk", "slk", "Slovak"},       {"sv", "swe", "Swedish"},       {"da", "dan", "Danish"},
    {"no", "nor", "Norwegian"},    {"fi", "fin", "Finnish"},       {"el", "ell", "Greek"},
    {"he", "heb", "Hebrew"},       {"fa", "fas", "Persian"},       {"ur", "urd", "Urdu"},
    {"hu", "hun", "Hungarian"},    {"ro", "ron", "Romanian"},      {"bg", "bul", "Bulgarian"},
    {"hr", "hrv", "Croatian"},     {"sr", "srp", "Serbian"},       {"sl", "slv", "Slovenian"},
    {"lt", "lit", "Lithuanian"},   {"lv", "lav", "Latvian"},       {"et", "est", "Estonian"},
    {"ca", "cat", "Catalan"},      {"sw", "swa", "Swahili"},       {"ta", "tam", "Tamil"},
    {"te", "tel", "Telugu"},
};

struct Script {
    const char* name;  // as Tesseract's orientation and script detection says it
    std::vector<std::string> packs;
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> table = {
        {"Latin", {"eng", "deu", "fra", "spa", "por", "ita", "nld", "pol", "tur", "vie", "ces", "slk", "swe", "dan",
                   "nor", "fin", "hun", "ron", "hrv", "slv", "lit", "lav", "est", "cat", "ind", "msa", "tgl", "swa"}},
        {"Cyrillic", {"rus", "ukr", "bul", "srp"}},
        {"Greek", {"ell"}},
        {"Han", {"chi_sim", "chi_tra"}},
        {"Japanese", {"jpn"}},
        {"Katakana", {"jpn"}},
        {"Hiragana", {"jpn"}},
        {"Korean", {"kor"}},
        {"Hangul", {"kor"}},
        {"Arabic", {"ara", "fas", "urd"}},
        {"Hebrew", {"heb"}},
        {"Devanagari", {"hin"}},
        {"Bengali", {"ben"}},
        {"Thai", {"tha"}},
        {"Tamil", {"tam"}},
        {"Telugu", {"tel"}},
    };
    return table;
}

constexpr std::size_t kMostPacks = 3;  // each more pack slows the read

}  // namespace

std::string pack_for_language(const std::string& code) {
    for (const Language& l : kLanguages)
        if (code == l.code) return l.pack;
    return {};
}

std::string language_for_pack(const std::string& pack) {
    for (const Language& l : kLanguages)
        if (pack == l.pack) return l.code;
    return {};
}

std::vector<std::string> packs_for_script(const std::string& script) {
    for (const Script& s : scripts())
        if (script == s.name) return s.packs;
    return {};
}

std::string debian_package(const std::string& pack) {
    std::string name = "tesseract-ocr-" + pack;
    std::replace(name.begin(), name.end(), '_', '-');
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string language_name(const std::string& code) {
    for (const Language& l : kLanguages)
        if (code == l.code) return l.name;
    return code;
}

PackChoice choose_packs(const std::string& source_lang, const std::string& script,
                        const std::vector<std::string>& installed) {
    auto have = [&](const std::string& pack) {
        return std::find(installed.begin(), installed.end(), pack) != installed.end();
    };
    if (source_lang != "auto") {
        std::string pack = pack_for_language(source_lang);
        // A language Tesseract has no pack for is read as English text would be.
        if (pack.empty()) pack = "eng";
        return have(pack) ? PackChoice{pack, {}} : PackChoice{{}, pack};
    }
    std::vector<std::string> candidates = packs_for_script(script);
    if (candidates.empty()) candidates = packs_for_script("Latin");
    std::string packs;
    std::size_t count = 0;
    for (const std::string& pack : candidates) {
        if (!have(pack) || count == kMostPacks) continue;
        packs += (packs.empty() ? "" : "+") + pack;
        ++count;
    }
    if (packs.empty()) return {{}, candidates.front()};
    return {packs, {}};
}

std::string missing_pack_message(const std::string& source_lang, const std::string& script, const std::string& pack) {
    const std::string what = source_lang != "auto" ? language_name(source_lang) + " text"
                                                   : "Text in " + (script.empty() ? std::string("Latin") : script) + " script";
    const std::string package = debian_package(pack);
    return what + " cannot be read: its language pack is not installed. Install the package " + package +
           " (sudo apt install " + package + ").";
}

}  // namespace quillbox::ocr
