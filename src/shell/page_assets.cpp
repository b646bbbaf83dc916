#include "shell/page_assets.h"

#include <gio/gio.h>

#include "shell/identity.h"

extern "C" GResource* quillbox_pages_get_resource(void);

namespace quillbox {

std::string mime_type_for(std::string_view path) {
    auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
    if (ends(".html")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

std::optional<PageAsset> find_page_asset(std::string_view path) {
    if (path.empty() || path.find("..") != std::string_view::npos || path.front() == '/') return std::nullopt;
    static GResource* resource = quillbox_pages_get_resource();
    std::string full = std::string(identity::kObjectPath) + "/pages/" + std::string(path);
    GBytes* bytes = g_resource_lookup_data(resource, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    // Resource data is static for the life of the process; the GBytes only wraps it.
    g_bytes_unref(bytes);
    return PageAsset{data, size, mime_type_for(path)};
}

}  // namespace quillbox
