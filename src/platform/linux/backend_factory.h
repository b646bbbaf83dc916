// The Linux factory: one table says which backend serves each role in the
// session at hand, and the backends are built from that choice. X11 sessions
// get the X11 backends; Wayland sessions get GDK on Wayland and the
// compositor's protocols, never the X11 ones (through XWayland they would
// reach only X11 windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/parts.h"
#include "platform/backends.h"
#include "platform/linux/session.h"
#include "services/screen_text.h"
#include "services/service_set.h"
#include "shell/main_thread.h"

namespace quillbox::platform {

// Names of the Linux backends, as the report shows them.
namespace backend {
inline constexpr const char* kGtkX11 = "gtk-x11";              // GTK 3 + WebKitGTK on GDK's X11 backend
inline constexpr const char* kX11Grab = "x11-grab";            // XGrabKey on the root window
inline constexpr const char* kDesktopCommands = "desktop-commands";  // the user binds quillbox --translate ... in the desktop
inline constexpr const char* kXTest = "xtest";                 // XTest key events
inline constexpr const char* kGtkClipboard = "gtk-clipboard";  // GtkClipboard (X11 selections)
inline constexpr const char* kX11Ewmh = "x11-ewmh";            // _NET_ACTIVE_WINDOW and WM_CLASS
inline constexpr const char* kAppIndicator = "appindicator";   // Ayatana AppIndicator (StatusNotifierItem)
inline constexpr const char* kGio = "gio";                     // GNotification
inline constexpr const char* kPortalGlobalShortcuts = "portal-global-shortcuts";  // org.freedesktop.portal.GlobalShortcuts
inline constexpr const char* kPortalRemoteDesktop = "portal-remote-desktop";      // org.freedesktop.portal.RemoteDesktop keys
inline constexpr const char* kKWinScript = "kwin-script";                         // a KWin script reporting the active window
inline constexpr const char* kGtkWayland = "gtk-wayland";                    // GTK 3 + WebKitGTK on GDK's Wayland backend
inline constexpr const char* kWlrVirtualKeyboard = "wlr-virtual-keyboard";   // zwp_virtual_keyboard_v1
inline constexpr const char* kWlrDataControl = "wlr-data-control";           // zwlr_data_control_manager_v1
inline constexpr const char* kWlrForeignToplevel = "wlr-foreign-toplevel";   // zwlr_foreign_toplevel_manager_v1
inline constexpr const char* kGnomeShellExtension = "gnome-shell-extension";  // the app's GNOME Shell extension
inline constexpr const char* kX11Overlay = "x11-overlay";                  // a frozen-screen overlay on the X11 root
inline constexpr const char* kPortalScreenshot = "portal-screenshot";      // org.freedesktop.portal.Screenshot
}  // namespace backend

// Picks each role's backend from what the session offers and records why a
// role is left without one.
BackendReport choose_backends(const Session& session);

// The platform services of the pages from the chosen backends, started in
// their fixed order. `main` must outlive them. Reads the configuration file once.
// A role without a backend leaves its service empty: start-up refuses such a report.
ServiceSet make_services(const BackendReport& report, MainThread& main);

// The automation recipe over the parts of the chosen backends (keys, front
// window, selections; one row of a table each); without a keystroke
// backend, automation whose every step says why it cannot act.
std::unique_ptr<DesktopAutomation> make_automation(const BackendReport& report);

// The Wayland parts the desktop's own services provide (RemoteDesktop portal,
// KWin script), or null when the report chose another backend for the role.
// Neither waits for the desktop: the portal session and the script start on
// first use.
std::unique_ptr<automation::KeyInjector> make_portal_key_injector(const BackendReport& report);
std::unique_ptr<automation::WindowSource> make_kwin_toplevels(const BackendReport& report);

std::unique_ptr<SoundCues> make_sound_cues();

// Notes on what a chosen backend gives less of, for --diagnose (one line each).
std::vector<std::string> backend_notes(const BackendReport& report);

// The screen-area reading over the chosen capture backend and Tesseract; with
// no capture backend, a service whose every read says why.
std::shared_ptr<ScreenText> make_screen_text(const BackendReport& report);

}  // namespace quillbox::platform
