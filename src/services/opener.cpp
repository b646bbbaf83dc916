#include <algorithm>
#include <cctype>

#include "services/opener.h"

namespace quillbox {

Result<void> check_external_url(const std::string& url) {
    auto refuse = [&] { return make_error("Refusing to open " + url + ": only http, https, mailto and tel addresses"); };
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return refuse();
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return refuse();
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") {
        // Needs a host part; "http:foo" is not an address a browser should get.
        if (url.compare(colon + 1, 2, "//") != 0 || url.size() <= colon + 3) return refuse();
        return {};
    }
    if (scheme == "mailto" || scheme == "tel") {
        if (url.size() <= colon + 1) return refuse();
        return {};
    }
    return refuse();
}

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The parameter name with its %XX escapes decoded, lower-cased: "Att%61ch" is "attach" to a mail client.
std::string decoded_name(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return lower(out);
}

}  // namespace

std::string without_mail_attachments(const std::string& url) {
    if (lower(url.substr(0, 7)) != "mailto:") return url;
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return url;
    std::string kept;
    std::size_t start = query + 1;
    while (start <= url.size()) {
        std::size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const std::string param = url.substr(start, end - start);
        const std::string name = decoded_name(param.substr(0, param.find('=')));
        if (!param.empty() && name != "attach" && name != "attachment") {
            kept += kept.empty() ? "" : "&";
            kept += param;
        }
        start = end + 1;
    }
    return url.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

}  // namespace quillbox
