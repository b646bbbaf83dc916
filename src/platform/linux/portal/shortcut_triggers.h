// The shortcuts portal's trigger texts ("CTRL+ALT+t": modifiers CTRL, ALT,
// SHIFT, LOGO, then the key's xkb keysym name) from the pages' accelerators.
#pragma once

#include <string>

#include "services/accelerator.h"
#include "shell/result.h"

namespace quillbox::portal {

// Fails for a key that has no keysym name.
Result<std::string> portal_trigger(const Accelerator& acc);

}  // namespace quillbox::portal
