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

}  // namespace quillbox
