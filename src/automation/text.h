// Text helpers shared by the automation backends: lossy UTF-8 decoding,
// Unicode trimming and lower-casing, and recognising our own windows.
#pragma once

#include <string>
#include <string_view>

namespace quillbox::automation {

// Decodes bytes as UTF-8; every invalid sequence becomes U+FFFD. Never fails.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes Unicode white space (White_Space property) at both ends. Input is valid UTF-8.
std::string trim_unicode_whitespace(std::string_view text);

// Unicode simple lower-case mapping of valid UTF-8 text.
std::string to_lower_unicode(std::string_view text);

// True when an application name belongs to this program (any mix of case,
// marker anywhere in the name).
bool is_own_app(std::string_view name);

}  // namespace quillbox::automation
