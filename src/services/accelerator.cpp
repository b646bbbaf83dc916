#include "services/accelerator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace quillbox {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

const std::map<std::string, unsigned>& modifier_names() {
    static const std::map<std::string, unsigned> names = {
        {"commandorcontrol", kModControl}, {"cmdorctrl", kModControl}, {"command", kModControl},
        {"cmd", kModControl},              {"control", kModControl},   {"ctrl", kModControl},
        {"alt", kModAlt},                  {"option", kModAlt},        {"shift", kModShift},
        {"super", kModSuper},              {"meta", kModSuper},
    };
    return names;
}

const std::map<std::string, std::string>& key_names() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> m = {
            {"space", "Space"},       {"enter", "Enter"},         {"return", "Enter"},
            {"tab", "Tab"},           {"escape", "Escape"},       {"esc", "Escape"},
            {"backspace", "Backspace"}, {"delete", "Delete"},     {"insert", "Insert"},
            {"home", "Home"},         {"end", "End"},             {"pageup", "PageUp"},
            {"pagedown", "PageDown"}, {"up", "Up"},               {"arrowup", "Up"},
            {"down", "Down"},         {"arrowdown", "Down"},      {"left", "Left"},
            {"arrowleft", "Left"},    {"right", "Right"},         {"arrowright", "Right"},
            {"plus", "+"},            {"minus", "-"},             {"equal", "="},
            {"comma", ","},           {"period", "."},            {"slash", "/"},
            {"backslash", "\\"},      {"semicolon", ";"},         {"quote", "'"},
            {"backquote", "`"},       {"bracketleft", "["},       {"bracketright", "]"},
        };
        for (int i = 1; i <= 24; ++i) m["f" + std::to_string(i)] = "F" + std::to_string(i);
        return m;
    }();
    return names;
}

Error invalid(const std::string& text, const std::string& why) {
    return make_error("Invalid accelerator \"" + text + "\": " + why);
}

}  // namespace

Result<Accelerator> parse_accelerator(const std::string& text) {
    // Split on '+'; a '+' key is written as the last part ("Ctrl++") or "Plus".
    std::vector<std::string> parts;
    std::string rest = text;
    bool plus_key = false;
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "++") == 0) {
        plus_key = true;
        rest.resize(rest.size() - 2);
    } else if (rest == "+") {
        plus_key = true;
        rest.clear();
    }
    if (!rest.empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t pos = rest.find('+', start);
            parts.push_back(rest.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 1;
        }
    }
    if (plus_key) parts.push_back("+");

    Accelerator acc;
    bool have_key = false;
    for (const std::string& raw : parts) {
        if (raw.empty()) return invalid(text, "empty part");
        std::string key;
        // A page's key value for the space bar is " ".
        const std::string name = raw == " " ? "space" : lower(raw);
        if (auto m = modifier_names().find(name); m != modifier_names().end()) {
            acc.modifiers |= m->second;
            continue;
        }
        if (auto k = key_names().find(name); k != key_names().end()) {
            key = k->second;
        } else if (raw.size() == 1 && std::isgraph(static_cast<unsigned char>(raw[0]))) {
            key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(raw[0]))));
        } else {
            return invalid(text, "unknown key \"" + raw + "\"");
        }
        if (have_key) return invalid(text, "more than one key");
        acc.key = key;
        have_key = true;
    }
    if (!have_key) return invalid(text, "no key");
    return acc;
}

Result<void> check_global_shortcut(const std::string& text, const Accelerator& acc) {
    if (!(acc.modifiers & (kModControl | kModAlt | kModSuper)))
        return invalid(text, "a global shortcut needs Ctrl, Alt or Super");
    return {};
}

}  // namespace quillbox
