#include "services/speech.h"

#include <cstdint>
#include <map>

namespace quillbox {
namespace {

// The next code point of UTF-8 text; malformed bytes count as one each.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    ++i;
    while (extra-- > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

const char* script_language(char32_t cp) {
    if (cp >= 0x0400 && cp <= 0x04FF) return "ru";
    if (cp >= 0x0370 && cp <= 0x03FF) return "el";
    if (cp >= 0x0590 && cp <= 0x05FF) return "he";
    if (cp >= 0x0600 && cp <= 0x06FF) return "ar";
    if (cp >= 0x0900 && cp <= 0x097F) return "hi";
    if (cp >= 0x0E00 && cp <= 0x0E7F) return "th";
    if (cp >= 0x3040 && cp <= 0x30FF) return "ja";
    if (cp >= 0xAC00 && cp <= 0xD7AF) return "ko";
    if (cp >= 0x4E00 && cp <= 0x9FFF) return "zh";
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F)) return "en";
    return nullptr;
}

}  // namespace

std::string guess_language(const std::string& text) {
    std::map<std::string, int> votes;
    bool kana = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        if (const char* lang = script_language(cp)) ++votes[lang];
        kana = kana || (cp >= 0x3040 && cp <= 0x30FF);
    }
    // Japanese mixes kanji with kana; any kana says Japanese.
    if (kana) return "ja";
    std::string best = "en";
    int most = 0;
    for (const auto& [lang, n] : votes)
        if (n > most) best = lang, most = n;
    return best;
}

}  // namespace quillbox
