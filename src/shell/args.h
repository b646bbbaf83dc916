// Decoding of command and service arguments with the channel's error texts.
#pragma once

#include <optional>
#include <string>

#include "shell/json.h"
#include "shell/result.h"

namespace quillbox::args {

// Required text member. Missing: "<command>: missing required argument `<member>`".
Result<std::string> required_string(const Json& args, const std::string& command, const std::string& member);
// Optional number member: absent or null gives std::nullopt.
Result<std::optional<double>> optional_number(const Json& args, const std::string& command, const std::string& member);
Result<std::optional<std::string>> optional_string(const Json& args, const std::string& command, const std::string& member);
Result<std::optional<bool>> optional_bool(const Json& args, const std::string& command, const std::string& member);

}  // namespace quillbox::args
