#pragma once
#include <nlohmann/json.hpp>

namespace quillbox {
using Json = nlohmann::ordered_json;  // keeps members in the order pages set them
using OrderedJson = nlohmann::ordered_json;
}  // namespace quillbox
