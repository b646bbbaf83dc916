// Running AppleScript through `osascript`, and the script texts the host runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/child_process.h"

namespace quillbox::macos {

// Runs `osascript -e SCRIPT` (found on PATH) to the end, stdin on /dev/null,
// both output streams captured. Blocks the calling thread; no time limit.
automation::ProcessOutcome run_applescript(const std::string& script);

// Starts `osascript -e SCRIPT` with the host's streams and returns at once.
// A failed start is ignored; the child is reaped in the background.
void spawn_applescript(const std::string& script);

// Contents of an AppleScript string literal: backslash and double quote escaped.
std::string escape_applescript_string(std::string_view text);

const std::string& frontmost_app_script();
// `target_name` is the raw application name; it is escaped here.
std::string copy_script(const std::optional<std::string>& target_name);
std::string paste_script(const std::optional<std::string>& target_name);
const std::string& terminal_replace_script();

// System sound for a cue: "start" Tink, "success" Glass, "error" Basso, else Pop.
std::string_view sound_name(std::string_view sound_type);
std::string sound_script(std::string_view sound_type);

}  // namespace quillbox::macos
