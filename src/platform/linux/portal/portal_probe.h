// What the desktop portal and KWin offer on the session bus, asked once at
// start-up of a Wayland session. Bounded: a missing or stuck portal costs at
// most `bound` in all, and never starts a portal that is not installed.
#pragma once

#include <chrono>

#include "platform/linux/session.h"

namespace quillbox::portal {

// Fills session.portals, session.kwin_scripting, session.gnome_shell,
// session.gnome_helper_version and session.bus_note.
void probe_desktop_bus(platform::Session& session, std::chrono::milliseconds bound = std::chrono::seconds(3));

// Where the shortcuts portal is offered: opens one empty session and closes
// it again, and notes in session.shortcuts_refused why the desktop would not
// give one. A portal that only claims the interface is then passed over.
void probe_shortcuts_session(platform::Session& session, std::chrono::milliseconds bound = std::chrono::seconds(3));

}  // namespace quillbox::portal
