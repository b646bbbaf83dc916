#include "platform/linux/backend_factory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/automation_core.h"
#include "automation/recipe.h"
#include "automation/unavailable_backend.h"
#include "platform/linux/autostart.h"
#include "platform/linux/curl_http.h"
#include "platform/linux/desktop_command_shortcuts.h"
#include "platform/linux/gnome/gnome_area.h"
#include "platform/linux/gnome/gnome_parts.h"
#include "platform/linux/gnome/gnome_services.h"
#include "platform/linux/gnome/shell_helper.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/kwin/kwin_cancel_key.h"
#include "platform/linux/kwin/kwin_toplevels.h"
#include "platform/linux/notification.h"
#include "platform/linux/opener.h"
#include "platform/linux/portal/grant_store.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_remote_desktop.h"
#include "platform/linux/portal/portal_screenshot.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/sound_canberra.h"
#include "platform/linux/wayland/client.h"
#include "platform/linux/wayland/data_control.h"
#include "platform/linux/wayland/foreign_toplevel.h"
#include "platform/linux/wayland/sway_ipc.h"
#include "platform/linux/wayland/virtual_keyboard.h"
#include "platform/linux/x11/x11_area_picker.h"
#include "platform/linux/x11/x11_automation.h"
#include "platform/linux/x11/x11_shortcuts.h"
#include "services/ocr_tesseract.h"
#include "shell/identity.h"

namespace quillbox::platform {
namespace {

// Why a backend cannot serve in this session; nullptr when it can.
using Lack = const char* (*)(const Session&);

const char* needs_x11(const Session& s) { return s.has_x11() ? nullptr : "no X11 display (DISPLAY is not set)"; }
// Grabs, XTest and the active-window query see X11 windows only: under
// XWayland they would work in some windows and silently fail in the rest.
const char* needs_x11_session(const Session& s) {
    if (!s.has_x11()) return "no X11 display (DISPLAY is not set)";
    return s.is_wayland() ? "a Wayland session (through XWayland it reaches X11 windows only)" : nullptr;
}
const char* needs_nothing(const Session&) { return nullptr; }
const char* needs_shortcuts_portal(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    if (!s.portal_version("GlobalShortcuts")) return "the desktop portal offers no GlobalShortcuts";
    // Offered, but no session: the shortcuts would never fire (GNOME 43).
    if (!s.shortcuts_refused.empty()) {
        static thread_local std::string why;
        why = "the desktop refused a session (" + s.shortcuts_refused + ")";
        return why.c_str();
    }
    return nullptr;
}
const char* needs_gnome_helper(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    if (!s.gnome_shell) return "GNOME Shell is not running";
    if (s.gnome_helper_version == 0) return "the app's GNOME Shell extension is not enabled";
    if (s.gnome_helper_version != gnome::kHelperVersion) {
        static thread_local std::string why;
        why = "the GNOME Shell extension speaks version " + std::to_string(s.gnome_helper_version) +
              ", the app version " + std::to_string(gnome::kHelperVersion) + " (log out and back in after an upgrade)";
        return why.c_str();
    }
    return nullptr;
}
const char* needs_remote_desktop_portal(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    return s.portal_version("RemoteDesktop") ? nullptr : "the desktop portal offers no RemoteDesktop";
}
const char* needs_screenshot_portal(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    return s.portal_version("Screenshot") ? nullptr : "the desktop portal offers no Screenshot";
}
const char* needs_kwin(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    return s.kwin_scripting ? nullptr : "KWin's scripting is not on the session bus";
}

Result<std::shared_ptr<portal::PortalBus>> portal_bus() { return portal::PortalBus::shared(identity::kIdentifier); }

const char* needs_compositor(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session (WAYLAND_DISPLAY is not set)";
    if (s.wayland_globals.empty()) return "the Wayland compositor did not answer";
    return nullptr;
}

// A Wayland global the compositor must offer.
template <const char* const* Global>
const char* needs_global(const Session& s) {
    if (const char* why = needs_compositor(s)) return why;
    return s.offers(*Global) ? nullptr : "the compositor does not offer it";
}
constexpr const char* kVirtualKeyboard = "zwp_virtual_keyboard_manager_v1";
constexpr const char* kWlrDataControl = "zwlr_data_control_manager_v1";
constexpr const char* kWlrForeignToplevel = "zwlr_foreign_toplevel_manager_v1";

// GDK shows windows on either server; the X11 one is the way out where the
// compositor does not answer.
const char* needs_any_display(const Session& s) {
    if (s.has_x11() || !needs_compositor(s)) return nullptr;
    return "no display (neither DISPLAY nor a Wayland compositor)";
}

struct Candidate {
    Role role;
    const char* backend;
    Lack lack;
    bool fallback = false;  // serves, but gives the user less
};

// Candidates in order of preference; the first one the session allows serves
// the role.
constexpr Candidate kTable[] = {
    {Role::WindowShell, backend::kGtkWayland, needs_compositor},
    {Role::WindowShell, backend::kGtkX11, needs_x11},
    {Role::Shortcuts, backend::kX11Grab, needs_x11_session},
    {Role::Shortcuts, backend::kGnomeShellExtension, needs_gnome_helper},
    {Role::Shortcuts, backend::kPortalGlobalShortcuts, needs_shortcuts_portal},
    {Role::Shortcuts, backend::kDesktopCommands, needs_nothing, true},
    {Role::SyntheticKeys, backend::kXTest, needs_x11_session},
    {Role::SyntheticKeys, backend::kGnomeShellExtension, needs_gnome_helper},
    {Role::SyntheticKeys, backend::kWlrVirtualKeyboard, needs_global<&kVirtualKeyboard>},
    {Role::SyntheticKeys, backend::kPortalRemoteDesktop, needs_remote_desktop_portal},
    {Role::Clipboard, backend::kGtkClipboard, needs_x11_session},
    {Role::Clipboard, backend::kGnomeShellExtension, needs_gnome_helper},
    {Role::Clipboard, backend::kWlrDataControl, needs_global<&kWlrDataControl>},
    // GTK's own in a Wayland session: the clipboard only while a window of ours
    // has the focus.
    {Role::Clipboard, backend::kGtkClipboard, needs_any_display, true},
    {Role::FrontmostApp, backend::kX11Ewmh, needs_x11_session},
    {Role::FrontmostApp, backend::kGnomeShellExtension, needs_gnome_helper},
    {Role::FrontmostApp, backend::kWlrForeignToplevel, needs_global<&kWlrForeignToplevel>},
    {Role::FrontmostApp, backend::kKWinScript, needs_kwin},
    {Role::Tray, backend::kAppIndicator, needs_nothing},
    {Role::Notifications, backend::kGio, needs_nothing},
    {Role::ScreenCapture, backend::kX11Overlay, needs_x11_session},
    {Role::ScreenCapture, backend::kGnomeShellExtension, needs_gnome_helper},
    {Role::ScreenCapture, backend::kPortalScreenshot, needs_screenshot_portal},
};

bool serves(const BackendReport& report, Role role, const char* name) { return report.of(role).backend == name; }

// The one connection the Wayland backends share, made on first use; null
// (with the reason printed once) when the compositor does not answer.
std::shared_ptr<wl::Client> wayland_client() {
    static std::shared_ptr<wl::Client> client = [] {
        auto c = wl::Client::connect({});
        if (!c) std::fprintf(stderr, "%s\n", c.error().message.c_str());
        return c ? c.value() : nullptr;
    }();
    return client;
}

std::shared_ptr<wl::DataControl> wayland_data_control() {
    static std::shared_ptr<wl::DataControl> control = []() -> std::shared_ptr<wl::DataControl> {
        auto client = wayland_client();
        if (!client) return nullptr;
        auto dc = wl::DataControl::create(client);
        if (!dc) std::fprintf(stderr, "data-control: %s\n", dc.error().message.c_str());
        return dc ? dc.value() : nullptr;
    }();
    return control;
}

// The one client of the extension every GNOME backend shares.
std::shared_ptr<gnome::ShellHelper> shell_helper() {
    static std::shared_ptr<gnome::ShellHelper> helper = std::make_shared<gnome::ShellHelper>(portal_bus);
    return helper;
}

}  // namespace

BackendReport choose_backends(const Session& session) {
    BackendReport report;
    for (Role role : kRoles) {
        RoleBackend entry{role, {}, {}};
        for (const Candidate& c : kTable) {
            if (c.role != role) continue;
            if (const char* why = c.lack(session)) {
                if (!entry.missing.empty()) entry.missing += "; ";
                entry.missing += std::string(c.backend) + ": " + why;
                continue;
            }
            entry.backend = c.backend;
            entry.fallback = c.fallback;
            // What a fallback stands in for stays said.
            if (!c.fallback) entry.missing.clear();
            break;
        }
        if (entry.backend.empty() && entry.missing.empty()) entry.missing = "no backend on this platform";
        report.roles.push_back(std::move(entry));
    }
    const std::string shortcuts = report.of(Role::Shortcuts).backend;
    report.cancel_key = shortcuts == backend::kX11Grab || shortcuts == backend::kGnomeShellExtension ||
                        (!shortcuts.empty() && report.of(Role::FrontmostApp).backend == backend::kKWinScript);
    // GNOME without the extension: most of the app waits for it.
    if (session.is_wayland() && session.gnome_shell && needs_gnome_helper(session)) {
        const std::uint32_t running = session.gnome_helper_version;
        if (running != 0 && running < gnome::kHelperVersion) {
            // After an upgrade the shell keeps the old extension's code until the next log-in.
            report.advice = std::string("log out and back in: GNOME Shell still runs the ") + identity::kProductName +
                            " helper extension from before the upgrade (version " + std::to_string(running) +
                            "; this version of the app needs " + std::to_string(gnome::kHelperVersion) + ")";
        } else if (running != 0) {
            report.advice = std::string("GNOME Shell runs a newer ") + identity::kProductName +
                            " helper extension (version " + std::to_string(running) + ") than this app speaks (" +
                            std::to_string(gnome::kHelperVersion) + "): update the app, then log out and back in";
        } else {
            report.advice = std::string("turn on the ") + identity::kProductName +
                            " helper extension (gnome-extensions enable " + gnome::kExtensionUuid +
                            ", or the Extensions app), then log out and back in";
        }
    }
    return report;
}

ServiceSet make_services(const BackendReport& report, MainThread& main) {
    ServiceSet set;
    // The six start-up services, in their fixed order.
    if (serves(report, Role::Shortcuts, backend::kX11Grab)) set.shortcuts = std::make_shared<X11GlobalShortcuts>(main);
    if (serves(report, Role::Shortcuts, backend::kPortalGlobalShortcuts))
        set.shortcuts = std::make_shared<portal::PortalGlobalShortcuts>(main, portal_bus);
    if (serves(report, Role::Shortcuts, backend::kGnomeShellExtension))
        set.shortcuts = std::make_shared<gnome::GnomeShortcuts>(main, shell_helper());
    if (serves(report, Role::Shortcuts, backend::kDesktopCommands)) {
        set.shortcuts = std::make_shared<DesktopCommandShortcuts>("This desktop");
    }
    // On Plasma the portal cannot take Escape for a flow; a KWin script can.
    if (set.shortcuts && report.of(Role::Shortcuts).backend != backend::kX11Grab &&
        serves(report, Role::FrontmostApp, backend::kKWinScript))
        set.shortcuts = std::make_shared<kwin::KWinCancelKey>(main, set.shortcuts, portal_bus);
    if (serves(report, Role::Clipboard, backend::kGtkClipboard)) {
        set.clipboard = std::make_shared<GtkClipboardService>(main);
    }
    if (serves(report, Role::Clipboard, backend::kWlrDataControl)) {
        if (auto control = wayland_data_control()) set.clipboard = std::make_shared<wl::DataControlClipboard>(control);
    }
    if (serves(report, Role::Clipboard, backend::kGnomeShellExtension))
        set.clipboard = std::make_shared<gnome::GnomeClipboard>(shell_helper());
    if (serves(report, Role::Notifications, backend::kGio)) {
        set.notification = std::make_shared<GioNotificationService>(main);
    }
    set.store = std::make_shared<JsonFileStore>(default_data_folder());
    set.opener = std::make_shared<GioOpener>();
    set.login_item = std::make_shared<XdgAutostart>();
    // Then what the pages use besides.
    set.credentials = std::make_shared<SecretCredentialStore>();
    set.http = std::make_shared<CurlHttpClient>();
    set.config = std::make_shared<const ConfigValues>(load_config(default_config_path()));
    return set;
}

namespace {

// The parts of the automation recipe, gathered from the chosen backends.
struct Parts {
    std::shared_ptr<automation::KeyInjector> keys;
    std::shared_ptr<automation::WindowSource> windows;
    std::shared_ptr<automation::SelectionSource> selections;
    // X11's three parts are one object: the selection is watched on the
    // connection the keys go through.
    std::shared_ptr<x11::X11Desktop> x11;
    std::shared_ptr<x11::X11Desktop> x11_desktop() {
        if (!x11) x11 = std::make_shared<x11::X11Desktop>();
        return x11;
    }
};

void xtest_keys(const BackendReport&, Parts& p) { p.keys = p.x11_desktop(); }
void x11_selections(const BackendReport&, Parts& p) { p.selections = p.x11_desktop(); }
void ewmh_windows(const BackendReport&, Parts& p) { p.windows = p.x11_desktop(); }

void wlr_keys(const BackendReport&, Parts& p) {
    if (auto client = wayland_client()) p.keys = std::make_shared<wl::VirtualKeyboardInjector>(client);
}
void wlr_selections(const BackendReport&, Parts& p) {
    if (auto control = wayland_data_control()) p.selections = std::make_shared<wl::DataControlSelectionWatch>(control);
}
void wlr_windows(const BackendReport&, Parts& p) {
    auto client = wayland_client();
    if (!client) return;
    // sway tells process ids over its IPC socket; other compositors do not.
    const char* sock = std::getenv("SWAYSOCK");
    wl::PidSource pids;
    if (sock && *sock)
        pids = [path = std::string(sock)](const std::string& app_id) { return wl::sway_pid_of(path, app_id); };
    std::string error;
    p.windows = wl::ForeignToplevelSource::create(client, std::move(pids), error);
    if (!p.windows) std::fprintf(stderr, "foreign-toplevel: %s\n", error.c_str());
}

void portal_keys(const BackendReport& report, Parts& p) { p.keys = make_portal_key_injector(report); }
void gnome_keys(const BackendReport&, Parts& p) { p.keys = std::make_shared<gnome::GnomeKeys>(shell_helper()); }
void gnome_selections(const BackendReport&, Parts& p) {
    p.selections = std::make_shared<gnome::GnomeSelections>(shell_helper());
}
void gnome_windows(const BackendReport&, Parts& p) { p.windows = std::make_shared<gnome::GnomeWindows>(shell_helper()); }
void kwin_windows(const BackendReport& report, Parts& p) { p.windows = make_kwin_toplevels(report); }

// The part each chosen backend supplies to the recipe. A fallback supplies
// none: GTK's clipboard in a Wayland session sees the selections only while
// a window of ours has the focus, so without data-control a copy is
// unconfirmed (the core pauses instead).
struct PartRow {
    Role role;
    const char* backend;
    void (*make)(const BackendReport&, Parts&);
};

constexpr PartRow kParts[] = {
    {Role::SyntheticKeys, backend::kXTest, xtest_keys},
    {Role::SyntheticKeys, backend::kGnomeShellExtension, gnome_keys},
    {Role::SyntheticKeys, backend::kWlrVirtualKeyboard, wlr_keys},
    {Role::SyntheticKeys, backend::kPortalRemoteDesktop, portal_keys},
    {Role::Clipboard, backend::kGtkClipboard, x11_selections},
    {Role::Clipboard, backend::kGnomeShellExtension, gnome_selections},
    {Role::Clipboard, backend::kWlrDataControl, wlr_selections},
    {Role::FrontmostApp, backend::kX11Ewmh, ewmh_windows},
    {Role::FrontmostApp, backend::kGnomeShellExtension, gnome_windows},
    {Role::FrontmostApp, backend::kWlrForeignToplevel, wlr_windows},
    {Role::FrontmostApp, backend::kKWinScript, kwin_windows},
};

}  // namespace

std::unique_ptr<DesktopAutomation> make_automation(const BackendReport& report) {
    Parts parts;
    for (const PartRow& row : kParts) {
        const RoleBackend& chosen = report.of(row.role);
        if (chosen.backend == row.backend && !chosen.fallback) row.make(report, parts);
    }
    if (parts.keys) {
        return std::make_unique<automation::AutomationCore>(
            std::make_shared<automation::Recipe>(parts.keys, parts.windows, parts.selections));
    }
    // No keys: every flow ends with why, rather than doing nothing.
    const RoleBackend keys = report.of(Role::SyntheticKeys);
    return std::make_unique<automation::AutomationCore>(std::make_shared<automation::UnavailableBackend>(
        "This desktop session offers no way to send copy and paste keys (" +
        (keys.missing.empty() ? keys.backend + " could not be set up" : keys.missing) +
        "). Run quillbox --diagnose for details."));
}

std::unique_ptr<automation::KeyInjector> make_portal_key_injector(const BackendReport& report) {
    if (!serves(report, Role::SyntheticKeys, backend::kPortalRemoteDesktop)) return nullptr;
    return std::make_unique<portal::PortalKeyInjector>(portal_bus,
                                                       std::make_unique<portal::SecretGrantStore>("remote-desktop"));
}

std::unique_ptr<automation::WindowSource> make_kwin_toplevels(const BackendReport& report) {
    if (!serves(report, Role::FrontmostApp, backend::kKWinScript)) return nullptr;
    return std::make_unique<kwin::KWinToplevels>(portal_bus);
}

std::unique_ptr<SoundCues> make_sound_cues() { return std::make_unique<sound::CanberraSoundCues>(); }

std::vector<std::string> backend_notes(const BackendReport& report) {
    std::vector<std::string> notes;
    if (serves(report, Role::Clipboard, backend::kGnomeShellExtension))
        notes.push_back("On GNOME only the text of the user's clipboard is put back after a paste "
                        "(the shell sets one format at a time): pictures, files and formatting are not.");
    return notes;
}

std::shared_ptr<ScreenText> make_screen_text(const BackendReport& report) {
    std::shared_ptr<ScreenAreaSource> source;
    if (serves(report, Role::ScreenCapture, backend::kX11Overlay)) source = std::make_shared<x11::X11AreaPicker>();
    if (serves(report, Role::ScreenCapture, backend::kGnomeShellExtension))
        source = std::make_shared<gnome::GnomeAreaPicker>(shell_helper());
    if (serves(report, Role::ScreenCapture, backend::kPortalScreenshot))
        source = std::make_shared<portal::PortalScreenshot>();
    return std::make_shared<ScreenText>(
        std::move(source), std::make_shared<TesseractRecognizer>(),
        "Screen areas cannot be captured in this session: it offers neither an X11 display, the app's GNOME Shell "
        "extension nor the desktop's Screenshot portal");
}

}  // namespace quillbox::platform
