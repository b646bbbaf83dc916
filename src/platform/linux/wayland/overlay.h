// Windows that must never take the keyboard focus (the loading indicator)
// on a Wayland compositor: a new toplevel there is focused and, on a tiling
// compositor, laid out beside the user's window. The layer-shell protocol
// (wlroots compositors, KWin) shows it above every window instead, with no
// keyboard at all.
#pragma once

#include <optional>
#include <string>
#include <utility>

typedef struct _GtkWindow GtkWindow;

namespace quillbox::wl {

// Makes `window` (not yet realized) an overlay layer surface without
// keyboard, at `position` (logical pixels from the output's top left) or
// centred. False, changing nothing, when GDK is not on Wayland or the
// compositor has no layer shell.
bool make_overlay(GtkWindow* window, std::optional<std::pair<int, int>> position);

// Whether a window can be shown without taking the focus: on X11 (the input
// hint), or on Wayland with a layer shell. GNOME on Wayland has neither.
bool overlay_available();

// On sway, a window of this process titled `title` floats at its own size
// near the pointer each time it is shown, rather than being tiled beside the
// user's window (a rule sway applies whenever it maps such a window). Nothing
// elsewhere: other desktops already stack it at its own size.
void float_when_shown(const std::string& title);

}  // namespace quillbox::wl
