// The terminals, once for every desktop: their names as X11 (WM_CLASS) and
// Wayland (app id, KWin's resourceClass) report them, and whether a shell
// waits at its prompt in one.
#pragma once

#include <string_view>

namespace quillbox::automation {

// True when a WM_CLASS name or class, or a Wayland app id, is a terminal
// emulator's (whole name, any case). Terminals report themselves as such to
// the page; their selection is read from PRIMARY and pasted with Shift+Insert.
bool is_terminal_name(std::string_view name);

// True when every session the terminal process runs is a shell waiting at
// its prompt (read from /proc); false when unknown.
bool terminal_at_shell_prompt(long terminal_pid);

}  // namespace quillbox::automation
