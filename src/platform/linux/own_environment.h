// Variables the app sets in its own environment for its web views. The web
// processes inherit them; a browser or mail client the app opens for the user
// must not (a WebKit browser would run without its JIT or GPU buffers).
#pragma once

#include <string>
#include <vector>

namespace quillbox::platform {

// Sets name=value unless the user's environment has the variable already; the
// user's own value is theirs, passed on as it came.
void set_own_variable(const char* name, const char* value);

// The names set_own_variable set, to be taken out of programs the app opens.
std::vector<std::string> own_variables();

}  // namespace quillbox::platform
