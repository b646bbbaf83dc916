// The pages embedded in the executable. Only these exact paths are served.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

struct PageAsset {
    const void* data;
    std::size_t size;
    std::string mime_type;
};

// path is relative to the page root without a leading slash ("index.html",
// "assets/index.js"). Anything not embedded gives nothing.
std::optional<PageAsset> find_page_asset(std::string_view path);

std::string mime_type_for(std::string_view path);

}  // namespace quillbox
