// KWin scripts loaded over D-Bus (org.kde.kwin.Scripting): the script text
// goes to a file in the user's runtime folder, KWin loads it under a name
// and runs it until it is unloaded.
#pragma once

#include <chrono>
#include <string>

#include "platform/linux/portal/portal_bus.h"
#include "shell/result.h"

namespace quillbox::kwin {

// A JavaScript string literal holding `s`.
std::string js_quoted(const std::string& s);

// Loads and starts the script; one of the same name left by an earlier run
// (it would refuse the load) is unloaded first.
Result<void> load_script(portal::PortalBus& bus, const std::string& name, const std::string& text,
                         std::chrono::milliseconds bound);
// Unloads the script and removes its file. KWin may read the file after
// `start` answers, so the file stays until then.
void unload_script(portal::PortalBus& bus, const std::string& name, std::chrono::milliseconds bound);

}  // namespace quillbox::kwin
