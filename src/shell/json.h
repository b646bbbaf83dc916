#pragma once
#include <nlohmann/json.hpp>

namespace quillbox {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace quillbox
