// The app's icons, embedded as a GResource built from icons/ by CMake.
#pragma once

#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

namespace quillbox::platform {

// A new reference to the embedded image `name` ("32x32.png"), or null when missing.
GdkPixbuf* load_icon(const char* name);

// The status-bar service reads images from files: writes the embedded image
// into the per-user runtime folder and returns its path (empty when missing).
std::string icon_file(const char* name);

}  // namespace quillbox::platform
