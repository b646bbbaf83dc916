// Application identity, fixed at build time.
#pragma once

namespace quillbox::identity {

inline constexpr const char* kProductName = "LumoTranslate";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "com.lumotranslate.app";
inline constexpr const char* kPackageName = "quillbox";

}  // namespace quillbox::identity
