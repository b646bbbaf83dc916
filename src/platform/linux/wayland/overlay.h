// Windows that must never take the keyboard focus (the loading indicator)
// on a Wayland compositor: a new toplevel there is focused and, on a tiling
// compositor, laid out beside the user's window. The layer-shell protocol
// (wlroots compositors, KWin) shows it above every window instead, with no
// keyboard at all.
#pragma once

#include <optional>
#include <utility>

typedef struct _GtkWindow GtkWindow;

namespace quillbox::wl {

// Makes `window` (not yet realized) an overlay layer surface without
// keyboard, at `position` (logical pixels from the output's top left) or
// centred. False, changing nothing, when GDK is not on Wayland or the
// compositor has no layer shell.
bool make_overlay(GtkWindow* window, std::optional<std::pair<int, int>> position);

}  // namespace quillbox::wl
