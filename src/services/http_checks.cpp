#include <algorithm>
#include <cctype>

#include "services/http_client.h"

namespace quillbox {
namespace {

bool is_token_char(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_line_break_or_nul(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

Result<void> check_http_request(const HttpRequest& r) {
    if (r.method.empty() || !std::all_of(r.method.begin(), r.method.end(), [](unsigned char c) { return is_token_char(c); }))
        return make_error("Invalid HTTP method: \"" + r.method + "\"", ErrorKind::other);
    std::string lower = r.url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return make_error("Only http and https addresses can be requested: " + r.url, ErrorKind::bad_url);
    if (std::any_of(r.url.begin(), r.url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return make_error("Invalid address: " + r.url, ErrorKind::bad_url);
    for (const auto& [name, value] : r.headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
            return make_error("Invalid header name: \"" + name + "\"", ErrorKind::other);
        // The value is not echoed: it may be a bearer key.
        // Such values come from configured addresses (a referer built from the
        // domain): refused like a bad address, so nobody asks again.
        if (has_line_break_or_nul(value)) return make_error("Invalid value for header " + name, ErrorKind::bad_url);
    }
    if (r.timeout_ms < 0) return make_error("Invalid time-out", ErrorKind::other);
    return {};
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n, std::size_t i) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned cp = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    if (len == 0 || i + len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

std::string sanitize_utf8(std::string&& in) {
    // Valid text, the usual case, is handed on without a copy.
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t i = 0, n = in.size(); i < n;) {
        std::size_t len = utf8_sequence(s, n, i);
        if (!len) return sanitize_utf8(static_cast<const std::string&>(in));
        i += len;
    }
    return std::move(in);
}

std::string sanitize_utf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    for (std::size_t i = 0, n = in.size(); i < n;) {
        // Overlong forms, surrogates and values past U+10FFFF count as invalid.
        if (std::size_t len = utf8_sequence(s, n, i)) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace quillbox
