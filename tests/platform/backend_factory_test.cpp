// Which backend the Linux factory picks for each role, from the session alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/backend_factory.h"
#include "platform/linux/gnome/shell_helper.h"
#include "support/backend_report_text.h"

namespace quillbox::test {
namespace {

using platform::BackendReport;
using platform::Role;
using platform::Session;
namespace backend = platform::backend;

// Sets or clears one environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Session, ReadsTheThreeVariables) {
    EnvVar display("DISPLAY", ":7");
    EnvVar wayland("WAYLAND_DISPLAY", "wayland-1");
    EnvVar type("XDG_SESSION_TYPE", "wayland");
    const Session s = Session::from_environment();
    EXPECT_EQ(s.display, ":7");
    EXPECT_EQ(s.wayland_display, "wayland-1");
    EXPECT_EQ(s.session_type, "wayland");
    EXPECT_TRUE(s.has_x11());
    EXPECT_TRUE(s.is_wayland());
}

TEST(Session, UnsetVariablesReadAsEmpty) {
    EnvVar display("DISPLAY", std::nullopt);
    EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
    EnvVar type("XDG_SESSION_TYPE", std::nullopt);
    const Session s = Session::from_environment();
    EXPECT_FALSE(s.has_x11());
    EXPECT_FALSE(s.is_wayland());
}

// A session as the environment and the compositor's registry describe it.
Session session(const char* display, const char* wayland, const char* type, std::set<std::string> globals = {}) {
    Session s;
    s.display = display;
    s.wayland_display = wayland;
    s.session_type = type;
    s.wayland_globals = std::move(globals);
    return s;
}

const std::set<std::string> kSwayGlobals = {"wl_compositor", "wl_seat", "zwp_virtual_keyboard_manager_v1",
                                            "zwlr_data_control_manager_v1", "zwlr_foreign_toplevel_manager_v1"};
const std::set<std::string> kPlainWaylandGlobals = {"wl_compositor", "wl_seat", "xdg_wm_base"};

// What KWin 5.27 offers besides the core protocols.
const std::set<std::string> kPlasmaGlobals = {"wl_compositor", "wl_seat", "xdg_wm_base",
                                              "zwlr_data_control_manager_v1"};

// A Wayland session with what its desktop offers on the session bus.
Session with_bus(Session s, std::map<std::string, std::uint32_t> portals, bool kwin) {
    s.portals = std::move(portals);
    s.kwin_scripting = kwin;
    return s;
}

// GNOME Shell on the bus; `helper`: the interface version its extension reports (0: none).
Session on_gnome(Session s, std::uint32_t helper) {
    s.gnome_shell = true;
    s.gnome_helper_version = helper;
    return s;
}

TEST(BackendChoice, EachRoleInEachSession) {
    struct Case {
        const char* what;
        Session session;
        const char* shell;
        const char* shortcuts;
        const char* keys;
        const char* clipboard;
        const char* frontmost;
        const char* keys_missing;  // part of the reason when keys are missing
        bool startable;
        bool says_nothing;  // every role served by a first-class backend: nothing
                            // for the status bar
    };
    const char* x = nullptr;  // missing
    const Case cases[] = {
        {"X11", session(":0", "", "x11"), backend::kGtkX11, backend::kX11Grab, backend::kXTest, backend::kGtkClipboard,
         backend::kX11Ewmh, "", true, true},
        // XWayland's DISPLAY never brings the X11 input backends into a Wayland
        // session.
        {"sway with XWayland", session(":0", "wayland-1", "wayland", kSwayGlobals), backend::kGtkWayland,
         backend::kDesktopCommands, backend::kWlrVirtualKeyboard, backend::kWlrDataControl,
         backend::kWlrForeignToplevel, "", true, false},
        {"sway, XDG_SESSION_TYPE unset", session("", "wayland-1", "", kSwayGlobals), backend::kGtkWayland,
         backend::kDesktopCommands, backend::kWlrVirtualKeyboard, backend::kWlrDataControl,
         backend::kWlrForeignToplevel, "", true, false},
        {"Plasma",
         with_bus(session(":0", "wayland-0", "wayland", kPlasmaGlobals), {{"GlobalShortcuts", 1}, {"RemoteDesktop", 1}},
                  true),
         backend::kGtkWayland, backend::kPortalGlobalShortcuts, backend::kPortalRemoteDesktop, backend::kWlrDataControl,
         backend::kKWinScript, "", true, true},
        {"GNOME before 48",
         with_bus(session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), {{"RemoteDesktop", 2}}, false),
         backend::kGtkWayland, backend::kDesktopCommands, backend::kPortalRemoteDesktop, backend::kGtkClipboard, x, "",
         true, false},
        {"GNOME with the app's extension",
         on_gnome(with_bus(session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), {{"RemoteDesktop", 2}}, false),
                  gnome::kHelperVersion),
         backend::kGtkWayland, backend::kGnomeShellExtension, backend::kGnomeShellExtension,
         backend::kGnomeShellExtension, backend::kGnomeShellExtension, "", true, true},
        // An extension left from another version of the app (until the next log-in).
        {"GNOME with an extension of another version",
         on_gnome(with_bus(session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), {{"RemoteDesktop", 2}}, false),
                  99),
         backend::kGtkWayland, backend::kDesktopCommands, backend::kPortalRemoteDesktop, backend::kGtkClipboard, x, "",
         true, false},
        {"Wayland without the wlroots protocols or portals",
         session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), backend::kGtkWayland, backend::kDesktopCommands,
         x, backend::kGtkClipboard, x, "wlr-virtual-keyboard: the compositor does not offer it", true, false},
        {"Wayland, compositor not answering, XWayland", session(":0", "wayland-0", "wayland"), backend::kGtkX11,
         backend::kDesktopCommands, x, backend::kGtkClipboard, x, "xtest: a Wayland session", true, false},
        {"Wayland, compositor not answering", session("", "wayland-0", "wayland"), x, backend::kDesktopCommands, x, x,
         x, "the Wayland compositor did not answer", false, false},
        {"no display", session("", "", "tty"), x, backend::kDesktopCommands, x, x, x, "DISPLAY is not set", false,
         false},
    };
    for (const Case& c : cases) {
        const BackendReport report = platform::choose_backends(c.session);
        const std::pair<Role, const char*> expected[] = {
            {Role::WindowShell, c.shell},
            {Role::Shortcuts, c.shortcuts},
            {Role::SyntheticKeys, c.keys},
            {Role::Clipboard, c.clipboard},
            {Role::FrontmostApp, c.frontmost},
            // Neither needs a display server.
            {Role::Tray, backend::kAppIndicator},
            {Role::Notifications, backend::kGio},
        };
        for (auto [role, name] : expected) {
            const auto entry = report.of(role);
            if (name) {
                EXPECT_EQ(entry.backend, name) << c.what << ": " << platform::role_name(role);
                // A fallback keeps saying what it stands in for.
                EXPECT_EQ(entry.missing.empty(), !entry.fallback) << c.what << ": " << platform::role_name(role);
            } else {
                EXPECT_FALSE(entry.served()) << c.what << ": " << platform::role_name(role) << " " << entry.backend;
                EXPECT_FALSE(entry.missing.empty()) << c.what << ": " << platform::role_name(role);
            }
        }
        if (!c.keys) {
            const std::string why = report.of(Role::SyntheticKeys).missing;
            EXPECT_NE(why.find(c.keys_missing), std::string::npos) << c.what << ": " << why;
        }
        EXPECT_EQ(report.roles.size(), platform::kRoles.size()) << c.what;
        EXPECT_EQ(report.startable(), c.startable) << c.what;
        EXPECT_EQ(report.summary().empty(), c.says_nothing) << c.what << ": " << report.summary();
    }
}

TEST(BackendChoice, OnGnomeWithoutTheExtensionTheUserIsToldHowToTurnItOn) {
    const Session plain = session(":0", "wayland-0", "wayland", kPlainWaylandGlobals);
    const std::string turn_on = "turn on the LumoTranslate helper extension (gnome-extensions enable "
                                "quillbox@lumotranslate.com, or the Extensions app), then log out and back in";
    const struct {
        Session session;
        const char* why;     // in the shortcuts role's reasons; nullptr: no advice
        std::string advice;  // in the status bar's line and --diagnose
    } cases[] = {
        {on_gnome(plain, 0), "gnome-shell-extension: the app's GNOME Shell extension is not enabled", turn_on},
        // The package upgraded, the shell still running the old extension's code until the next log-in.
        {on_gnome(plain, 1), "the GNOME Shell extension speaks version 1, the app version 2",
         "log out and back in: GNOME Shell still runs the LumoTranslate helper extension from before the upgrade "
         "(version 1; this version of the app needs 2)"},
        {on_gnome(plain, 99), "the GNOME Shell extension speaks version 99, the app version 2",
         "GNOME Shell runs a newer LumoTranslate helper extension (version 99) than this app speaks (2): update the "
         "app, then log out and back in"},
        {on_gnome(plain, gnome::kHelperVersion), nullptr, ""},
        {plain, nullptr, ""},  // another desktop
    };
    for (const auto& c : cases) {
        const BackendReport report = platform::choose_backends(c.session);
        EXPECT_EQ(report.advice, c.advice);
        if (c.why) {
            EXPECT_NE(report.of(Role::Shortcuts).missing.find(c.why), std::string::npos)
                << report.of(Role::Shortcuts).missing;
            EXPECT_NE(report.summary().find(c.advice), std::string::npos) << report.summary();
            // Not used at all: every role the extension would serve falls back as without it.
            for (Role role : platform::kRoles)
                EXPECT_NE(report.of(role).backend, backend::kGnomeShellExtension) << platform::role_name(role);
        }
    }
    // What only the extension's clipboard lacks is said in --diagnose.
    EXPECT_EQ(platform::backend_notes(platform::choose_backends(on_gnome(plain, gnome::kHelperVersion))).size(), 1u);
    EXPECT_TRUE(platform::backend_notes(platform::choose_backends(session(":0", "", "x11"))).empty());
}

// The screen area: the overlay in an X11 session, the Screenshot portal in a
// Wayland one that offers it, else missing with the reason — which the status
// bar leaves to the action itself.
TEST(BackendChoice, ScreenCapture) {
    struct Case {
        const char* what;
        Session session;
        const char* backend;  // "" missing
        const char* missing;  // part of the reason
    } cases[] = {
        {"X11", session(":0", "", "x11"), backend::kX11Overlay, ""},
        {"sway with XWayland, no portal", session(":0", "wayland-1", "wayland", kSwayGlobals), "",
         "portal-screenshot: the desktop portal offers no Screenshot"},
        {"Plasma", with_bus(session(":0", "wayland-0", "wayland", kPlasmaGlobals), {{"Screenshot", 2}}, true),
         backend::kPortalScreenshot, ""},
        {"GNOME with the app's extension, before the portal",
         on_gnome(with_bus(session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), {{"Screenshot", 2}}, false),
                  gnome::kHelperVersion),
         backend::kGnomeShellExtension, ""},
        {"GNOME without it", with_bus(session(":0", "wayland-0", "wayland", kPlainWaylandGlobals), {{"Screenshot", 2}}, false),
         backend::kPortalScreenshot, ""},
        {"no display", session("", "", "tty"), "", "x11-overlay: no X11 display"},
    };
    for (const Case& c : cases) {
        const BackendReport report = platform::choose_backends(c.session);
        const auto entry = report.of(Role::ScreenCapture);
        EXPECT_EQ(entry.backend, c.backend) << c.what;
        EXPECT_NE(entry.missing.find(c.missing), std::string::npos) << c.what << ": " << entry.missing;
        EXPECT_EQ(report.summary().find("screen"), std::string::npos) << c.what << ": " << report.summary();
    }
}

TEST(BackendChoice, TheReportSaysWhatServesAndWhatIsMissing) {
    EXPECT_EQ(describe(platform::choose_backends(session(":0", "", "x11"))),
              "window shell: gtk-x11\n"
              "shortcuts: x11-grab\n"
              "synthesized keys: xtest\n"
              "selection/clipboard: gtk-clipboard\n"
              "frontmost app: x11-ewmh\n"
              "tray: appindicator\n"
              "notifications: gio\n"
              "screen capture: x11-overlay\n");
    const BackendReport wayland = platform::choose_backends(session(":0", "wayland-0", "wayland"));
    const std::string table = wayland.table();
    // The fallback is marked and says what it stands in for.
    auto line_of = [&](const std::string& role) {
        const auto at = table.find("\n" + role + " ");
        return at == std::string::npos ? std::string() : table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line_of("shortcuts").find("desktop-commands (fallback)  x11-grab: a Wayland session"), std::string::npos)
        << table;
    EXPECT_NE(line_of("synthesized keys").find("-- missing --"), std::string::npos) << table;
    EXPECT_EQ(wayland.summary(),
              "On this desktop: bind the shortcuts in the desktop's keyboard settings (Tutorial tab); "
              "no copy and paste keys; the clipboard may be read only while the app is in front; "
              "the application in front is unknown");
    const std::string missing = describe(platform::choose_backends(Session{}));
    EXPECT_NE(missing.find("window shell: missing (gtk-wayland: not a Wayland "
                           "session (WAYLAND_DISPLAY is not set); "
                           "gtk-x11: no X11 display (DISPLAY is not set))\n"),
              std::string::npos)
        << missing;
    Session gnome = session(":0", "wayland-0", "wayland");
    gnome.portals["RemoteDesktop"] = 2;
    const std::string gnome_lines = describe(platform::choose_backends(gnome));
    EXPECT_NE(gnome_lines.find("shortcuts: desktop-commands\n"), std::string::npos) << gnome_lines;
    EXPECT_NE(platform::choose_backends(gnome)
                  .of(Role::Shortcuts)
                  .missing.find("portal-global-shortcuts: the desktop portal "
                                "offers no GlobalShortcuts"),
              std::string::npos)
        << gnome_lines;
    EXPECT_NE(missing.find("tray: appindicator\n"), std::string::npos) << missing;
}

TEST(BackendChoice, WithoutKeysEveryFlowSaysWhy) {
    auto automation = platform::make_automation(platform::choose_backends(session(":0", "wayland-0", "wayland")));
    ASSERT_NE(automation, nullptr);
    auto copied = automation->simulate_copy();
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.error().message.find("offers no way to send copy and paste keys"), std::string::npos)
        << copied.error().message;
    EXPECT_NE(copied.error().message.find("quillbox --diagnose"), std::string::npos);
    EXPECT_FALSE(automation->simulate_paste());
}

TEST(Session, DescribesItselfForPeople) {
    Session kde = session(":0", "wayland-1", "wayland");
    kde.current_desktop = "KDE";
    EXPECT_EQ(kde.describe(),
              "wayland (WAYLAND_DISPLAY=wayland-1, DISPLAY=:0, "
              "XDG_SESSION_TYPE=wayland, desktop KDE)");
    EXPECT_EQ(session(":5", "", "").describe(), "x11 (DISPLAY=:5)");
    EXPECT_EQ(Session{}.describe(), "no display");
}

}  // namespace
}  // namespace quillbox::test
