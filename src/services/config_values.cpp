#include "services/config_values.h"

#include "services/user_folders.h"
#include "shell/identity.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quillbox {
namespace fs = std::filesystem;

namespace {

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The pages' catalog decides which providers exist; the host passes on any
// id that could be one: a plain identifier of 1 to 32 characters.
bool plain_provider_id(const std::string& id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

// Line and column of a byte offset, for a parse error that must not quote the text.
std::pair<std::size_t, std::size_t> line_column(const std::string& text, std::size_t offset) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

void apply_map(std::map<std::string, std::string>& target, const Json& doc, const char* member, bool strip,
               std::vector<std::string>* warnings) {
    auto it = doc.find(member);
    if (it == doc.end()) return;
    if (!it->is_object()) {
        if (warnings) warnings->push_back(std::string("`") + member + "` is not an object");
        return;
    }
    for (const auto& [id, value] : it->items()) {
        if (!plain_provider_id(id)) continue;
        if (!value.is_string()) {
            if (warnings) warnings->push_back(std::string("`") + member + "." + id + "` is not a string");
            continue;
        }
        std::string v = value.get<std::string>();
        target[id] = strip ? strip_trailing_slashes(v) : v;
    }
}

void apply_string(std::string& target, const Json& doc, const char* member, bool strip, std::vector<std::string>* warnings) {
    auto it = doc.find(member);
    if (it == doc.end()) return;
    if (!it->is_string()) {
        if (warnings) warnings->push_back(std::string("`") + member + "` is not a string");
        return;
    }
    target = strip ? strip_trailing_slashes(it->get<std::string>()) : it->get<std::string>();
}

// A host name (with an optional port): it becomes part of a request's
// headers, so a space or line break there would only get requests refused.
void apply_domain(std::string& target, const Json& doc, std::vector<std::string>* warnings) {
    std::string domain = target;
    apply_string(domain, doc, "domain", false, warnings);
    const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_';
    });
    if (usable) target = domain;
    else if (warnings) warnings->push_back("`domain` is not a host name");
}

// Whole milliseconds from one second to one hour: below, no provider could
// answer; above, a flow would look stuck.
void apply_timeout(long& target, const Json& doc, const char* member, std::vector<std::string>* warnings) {
    auto it = doc.find(member);
    if (it == doc.end()) return;
    if (!it->is_number()) {
        if (warnings) warnings->push_back(std::string("`") + member + "` is not a number");
        return;
    }
    const double ms = it->get<double>();
    if (!(ms >= 1000 && ms <= 3600000)) {
        if (warnings) warnings->push_back(std::string("`") + member + "` is not between 1000 and 3600000");
        return;
    }
    target = static_cast<long>(ms);
}

}  // namespace

Json ConfigValues::to_json() const {
    Json roots = Json::object();
    Json pages = Json::object();
    for (const auto& [id, root] : api_roots) roots[id] = root;
    for (const auto& [id, page] : key_pages) pages[id] = page;
    return Json{{"apiRoots", roots},     {"apiUrl", api_url},         {"domain", domain},
                {"appName", app_name},   {"builtinKey", builtin_key}, {"keyPages", pages},
                {"requestTimeoutMs", request_timeout_ms}};
}

ConfigValues default_config() {
    ConfigValues c;
    // The providers' roots and key pages ship in the pages' catalog
    // (ui/src/engine/providers.ts); the file's apiRoots and keyPages override them.
    // No service address and no shared key ship in the source: both come from
    // the configuration file of a build that has them.
    c.api_url = "";
    c.domain = "lumotranslate.app";
    c.app_name = identity::kProductName;
    c.builtin_key = "";
    return c;
}

ConfigValues apply_config_override(ConfigValues base, const Json& doc, std::vector<std::string>* warnings) {
    if (!doc.is_object()) {
        if (warnings) warnings->push_back("not a JSON object");
        return base;
    }
    apply_map(base.api_roots, doc, "apiRoots", true, warnings);
    apply_string(base.api_url, doc, "apiUrl", true, warnings);
    apply_domain(base.domain, doc, warnings);
    apply_string(base.builtin_key, doc, "builtinKey", false, warnings);
    apply_map(base.key_pages, doc, "keyPages", false, warnings);
    apply_timeout(base.request_timeout_ms, doc, "requestTimeoutMs", warnings);
    return base;
}

ConfigValues load_config(const fs::path& path) {
    ConfigValues defaults = default_config();
    std::ifstream in(path, std::ios::binary);
    if (!in) return defaults;  // no override file: the usual case
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();

    // Said on stderr for whoever started the app from a terminal, and kept
    // for the pages, which show it at start.
    auto ignored = [&](const std::string& why) {
        const std::string line = "Ignoring " + path.string() + ": " + why + "; using the defaults";
        std::cerr << "[Config] " << line << "\n";
        defaults.warnings.push_back(line);
        return defaults;
    };
    if (!json_depth_within(text)) return ignored("nested too deeply");
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the text around the error, which may
        // be the built-in key: report the position only.
        auto [line, col] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
        return ignored("not valid JSON (line " + std::to_string(line) + ", column " + std::to_string(col) + ")");
    }
    if (!doc.is_object()) return ignored("not a JSON object");
    std::vector<std::string> skipped;
    ConfigValues result = apply_config_override(defaults, doc, &skipped);
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped) list += (list.empty() ? "" : "; ") + s;
        std::cerr << "[Config] " << path.string() << ": skipped members: " << list << "\n";
        for (const auto& s : skipped)
            result.warnings.push_back(path.string() + ": " + s + "; its default is used");
    }
    return result;
}

fs::path default_config_path() {
    return xdg_base_folder("XDG_CONFIG_HOME", ".config") / identity::kIdentifier / "config.json";
}

}  // namespace quillbox
