// Which Tesseract language packs read a language or a script, and which
// Debian package brings a pack. Tables only: no Tesseract here.
#pragma once

#include <string>
#include <vector>

namespace quillbox::ocr {

// The pack for one of the pages' language codes ("de" → "deu"); "" when
// Tesseract has none.
std::string pack_for_language(const std::string& code);
// The pages' code of a pack ("chi_tra" → "zh-TW"); "" for none.
std::string language_for_pack(const std::string& pack);
// The packs that read a script as Tesseract's script detection names it
// ("Latin", "Cyrillic", "Han", …), most common first; empty for an unknown script.
std::vector<std::string> packs_for_script(const std::string& script);
// Debian's package of a pack: "tesseract-ocr-chi-sim" for "chi_sim".
std::string debian_package(const std::string& pack);
// The language's name in English for messages ("German"); the code itself when unknown.
std::string language_name(const std::string& code);

// What to read with, given the setting and the installed packs: for a named
// language its pack; for "auto" the installed packs of the detected script
// (at most three, the most common first); `missing` names the pack to
// install when none is there.
struct PackChoice {
    std::string packs;    // "eng+deu"; empty when missing
    std::string missing;  // the pack to install
};
PackChoice choose_packs(const std::string& source_lang, const std::string& script,
                        const std::vector<std::string>& installed);

// The user's words for a missing pack.
std::string missing_pack_message(const std::string& source_lang, const std::string& script, const std::string& pack);

}  // namespace quillbox::ocr
