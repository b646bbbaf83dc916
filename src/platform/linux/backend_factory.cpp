#include "platform/linux/backend_factory.h"

#include <string>

#include "automation/automation_core.h"
#include "automation/unavailable_backend.h"
#include "shell/identity.h"
#include "platform/linux/autostart.h"
#include "platform/linux/curl_http.h"
#include "platform/linux/desktop_command_shortcuts.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/notification.h"
#include "platform/linux/kwin/kwin_toplevels.h"
#include "platform/linux/opener.h"
#include "platform/linux/portal/grant_store.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_remote_desktop.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/sound_canberra.h"
#include "platform/linux/x11_automation.h"
#include "platform/linux/x11_shortcuts.h"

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
    return s.portal_version("GlobalShortcuts") ? nullptr : "the desktop portal offers no GlobalShortcuts";
}
const char* needs_remote_desktop_portal(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    return s.portal_version("RemoteDesktop") ? nullptr : "the desktop portal offers no RemoteDesktop";
}
const char* needs_kwin(const Session& s) {
    if (!s.is_wayland()) return "not a Wayland session";
    return s.kwin_scripting ? nullptr : "KWin's scripting is not on the session bus";
}

Result<std::shared_ptr<portal::PortalBus>> portal_bus() { return portal::PortalBus::shared(identity::kIdentifier); }

struct Candidate {
    Role role;
    const char* backend;
    Lack lack;
    bool fallback = false;  // serves, but gives the user less
};

// Candidates in order of preference; the first one the session allows serves
// the role.
constexpr Candidate kTable[] = {
    {Role::WindowShell, backend::kGtkX11, needs_x11},
    {Role::Shortcuts, backend::kX11Grab, needs_x11_session},
    {Role::Shortcuts, backend::kPortalGlobalShortcuts, needs_shortcuts_portal},
    {Role::Shortcuts, backend::kDesktopCommands, needs_nothing, true},
    {Role::SyntheticKeys, backend::kXTest, needs_x11_session},
    {Role::SyntheticKeys, backend::kPortalRemoteDesktop, needs_remote_desktop_portal},
    {Role::Clipboard, backend::kGtkClipboard, needs_x11},
    {Role::FrontmostApp, backend::kX11Ewmh, needs_x11_session},
    {Role::FrontmostApp, backend::kKWinScript, needs_kwin},
    {Role::Tray, backend::kAppIndicator, needs_nothing},
    {Role::Notifications, backend::kGio, needs_nothing},
};

bool serves(const BackendReport& report, Role role, const char* name) { return report.of(role).backend == name; }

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
    return report;
}

ServiceSet make_services(const BackendReport& report, MainThread& main) {
    ServiceSet set;
    // The six start-up services, in their fixed order.
    if (serves(report, Role::Shortcuts, backend::kX11Grab)) set.shortcuts = std::make_shared<X11GlobalShortcuts>(main);
    if (serves(report, Role::Shortcuts, backend::kPortalGlobalShortcuts))
        set.shortcuts = std::make_shared<portal::PortalGlobalShortcuts>(main, portal_bus);
    if (serves(report, Role::Shortcuts, backend::kDesktopCommands)) {
        set.shortcuts = std::make_shared<DesktopCommandShortcuts>("This desktop");
    }
    if (serves(report, Role::Clipboard, backend::kGtkClipboard)) {
        set.clipboard = std::make_shared<GtkClipboardService>(main);
    }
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

std::unique_ptr<DesktopAutomation> make_automation(const BackendReport& report) {
    // One X11 backend answers both roles.
    if (serves(report, Role::SyntheticKeys, backend::kXTest) && serves(report, Role::FrontmostApp, backend::kX11Ewmh)) {
        return std::make_unique<automation::AutomationCore>(std::make_shared<x11::X11AutomationBackend>());
    }
    // No keys: every flow ends with why, rather than doing nothing.
    const RoleBackend keys = report.of(Role::SyntheticKeys);
    return std::make_unique<automation::AutomationCore>(std::make_shared<automation::UnavailableBackend>(
        "This desktop session offers no way to send copy and paste keys (" + keys.missing +
        "). Run quillbox --diagnose for details."));
}

std::unique_ptr<wl::KeyInjector> make_portal_key_injector(const BackendReport& report) {
    if (!serves(report, Role::SyntheticKeys, backend::kPortalRemoteDesktop)) return nullptr;
    return std::make_unique<portal::PortalKeyInjector>(portal_bus,
                                                       std::make_unique<portal::SecretGrantStore>("remote-desktop"));
}

std::unique_ptr<wl::ToplevelSource> make_kwin_toplevels(const BackendReport& report) {
    if (!serves(report, Role::FrontmostApp, backend::kKWinScript)) return nullptr;
    return std::make_unique<kwin::KWinToplevels>(portal_bus);
}

std::unique_ptr<SoundCues> make_sound_cues() { return std::make_unique<x11::CanberraSoundCues>(); }

}  // namespace quillbox::platform
