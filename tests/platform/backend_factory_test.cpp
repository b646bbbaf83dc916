// Which backend the Linux factory picks for each role, from the session alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/backend_factory.h"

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
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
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

TEST(BackendChoice, EachRoleInEachSession) {
    const std::string none;
    struct Case {
        const char* what;
        Session session;
        const char* shell;
        const char* shortcuts;
        const char* keys;
        const char* clipboard;
        const char* frontmost;
    };
    const char* x = nullptr;  // missing
    // A Wayland session with XWayland and what its desktop offers on the bus.
    auto wayland = [](std::map<std::string, std::uint32_t> portals, bool kwin) {
        Session s{":0", "wayland-0", "wayland"};
        s.portals = std::move(portals);
        s.kwin_scripting = kwin;
        return s;
    };
    const Case cases[] = {
        {"X11", {":0", "", "x11"}, backend::kGtkX11, backend::kX11Grab, backend::kXTest, backend::kGtkClipboard,
         backend::kX11Ewmh},
        // Grabs, XTest and the X11 active window would reach only XWayland windows.
        {"Wayland with XWayland, nothing on the bus", wayland({}, false), backend::kGtkX11, x, x,
         backend::kGtkClipboard, x},
        {"Plasma", wayland({{"GlobalShortcuts", 1}, {"RemoteDesktop", 1}}, true), backend::kGtkX11,
         backend::kPortalGlobalShortcuts, backend::kPortalRemoteDesktop, backend::kGtkClipboard, backend::kKWinScript},
        {"GNOME before 48", wayland({{"RemoteDesktop", 2}}, false), backend::kGtkX11, x, backend::kPortalRemoteDesktop,
         backend::kGtkClipboard, x},
        {"Wayland without XWayland", {"", "wayland-0", "wayland"}, x, x, x, x, x},
        {"no display", {"", "", "tty"}, x, x, x, x, x},
    };
    for (const Case& c : cases) {
        const BackendReport report = platform::choose_backends(c.session);
        const std::pair<Role, const char*> expected[] = {
            {Role::WindowShell, c.shell},   {Role::Shortcuts, c.shortcuts},   {Role::SyntheticKeys, c.keys},
            {Role::Clipboard, c.clipboard}, {Role::FrontmostApp, c.frontmost},
            // Neither needs a display server.
            {Role::Tray, backend::kAppIndicator}, {Role::Notifications, backend::kGio},
        };
        for (auto [role, name] : expected) {
            const auto entry = report.of(role);
            if (name) {
                EXPECT_EQ(entry.backend, name) << c.what << ": " << platform::role_name(role);
                EXPECT_EQ(entry.missing, none) << c.what << ": " << platform::role_name(role);
            } else {
                EXPECT_FALSE(entry.served()) << c.what << ": " << platform::role_name(role);
                EXPECT_FALSE(entry.missing.empty()) << c.what << ": " << platform::role_name(role);
            }
        }
        EXPECT_EQ(report.roles.size(), platform::kRoles.size()) << c.what;
        const bool every_role = c.shell && c.shortcuts && c.keys && c.clipboard && c.frontmost;
        EXPECT_EQ(report.complete(), every_role) << c.what;
    }
}

TEST(BackendChoice, TheReportSaysWhatServesAndWhatIsMissing) {
    EXPECT_EQ(platform::choose_backends(Session{":0", "", "x11"}).describe(),
              "window shell: gtk-x11\n"
              "shortcuts: x11-grab\n"
              "synthesized keys: xtest\n"
              "selection/clipboard: gtk-clipboard\n"
              "frontmost app: x11-ewmh\n"
              "tray: appindicator\n"
              "notifications: gio\n");
    const std::string missing = platform::choose_backends(Session{}).describe();
    EXPECT_NE(missing.find("shortcuts: missing (x11-grab: no X11 display (DISPLAY is not set); "
                           "portal-global-shortcuts: not a Wayland session)\n"),
              std::string::npos)
        << missing;
    Session gnome{":0", "wayland-0", "wayland"};
    gnome.portals["RemoteDesktop"] = 2;
    const std::string wayland = platform::choose_backends(gnome).describe();
    EXPECT_NE(wayland.find("shortcuts: missing (x11-grab: reaches only X11 (XWayland) windows in a Wayland session; "
                           "portal-global-shortcuts: the desktop portal offers no GlobalShortcuts)\n"),
              std::string::npos)
        << wayland;
    EXPECT_NE(missing.find("tray: appindicator\n"), std::string::npos) << missing;
}

TEST(BackendChoice, NoAutomationWithoutItsRoles) {
    EXPECT_EQ(platform::make_automation(platform::choose_backends(Session{})), nullptr);
    EXPECT_NE(platform::make_automation(platform::choose_backends(Session{":0", "", "x11"})), nullptr);
}

}  // namespace
}  // namespace quillbox::test
