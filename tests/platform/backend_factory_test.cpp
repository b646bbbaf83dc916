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

// A session from its three variables, the rest left empty.
Session session_of(const char* display, const char* wayland_display, const char* type) {
    Session s;
    s.display = display;
    s.wayland_display = wayland_display;
    s.session_type = type;
    return s;
}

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
    struct Case {
        const char* what;
        Session session;
        const char* shell;
        const char* shortcuts;
        const char* keys;
        const char* clipboard;
        const char* frontmost;
        const char* why_missing;  // in every missing role's reason
        bool startable;
    };
    const char* x = nullptr;  // missing
    // A Wayland session with XWayland and what its desktop offers on the bus.
    auto wayland = [](std::map<std::string, std::uint32_t> portals, bool kwin) {
        Session s = session_of(":0", "wayland-0", "wayland");
        s.portals = std::move(portals);
        s.kwin_scripting = kwin;
        return s;
    };
    const Case cases[] = {
        {"X11", session_of(":0", "", "x11"), backend::kGtkX11, backend::kX11Grab, backend::kXTest,
         backend::kGtkClipboard, backend::kX11Ewmh, "", true},
        // Grabs, XTest and the X11 active window would reach only XWayland windows.
        {"Wayland with XWayland, nothing on the bus", wayland({}, false), backend::kGtkX11, backend::kDesktopCommands, x,
         backend::kGtkClipboard, x, "a Wayland session", true},
        {"XDG_SESSION_TYPE alone says Wayland", session_of(":0", "", "wayland"), backend::kGtkX11,
         backend::kDesktopCommands, x, backend::kGtkClipboard, x, "a Wayland session", true},
        {"Plasma", wayland({{"GlobalShortcuts", 1}, {"RemoteDesktop", 1}}, true), backend::kGtkX11,
         backend::kPortalGlobalShortcuts, backend::kPortalRemoteDesktop, backend::kGtkClipboard, backend::kKWinScript,
         "", true},
        {"GNOME before 48", wayland({{"RemoteDesktop", 2}}, false), backend::kGtkX11, backend::kDesktopCommands,
         backend::kPortalRemoteDesktop, backend::kGtkClipboard, x, "", true},
        {"no display", session_of("", "", "tty"), x, backend::kDesktopCommands, x, x, x, "", false},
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
                if (!entry.fallback) {
                    EXPECT_EQ(entry.missing, "") << c.what << ": " << platform::role_name(role);
                }
            } else {
                EXPECT_FALSE(entry.served()) << c.what << ": " << platform::role_name(role);
                EXPECT_NE(entry.missing.find(c.why_missing), std::string::npos) << entry.missing;
                EXPECT_FALSE(entry.missing.empty()) << c.what << ": " << platform::role_name(role);
            }
        }
        EXPECT_EQ(report.roles.size(), platform::kRoles.size()) << c.what;
        EXPECT_EQ(report.startable(), c.startable) << c.what;
        // Only a desktop that gives every role a first-class backend says nothing in the status bar.
        const bool every_role = c.shell && c.keys && c.clipboard && c.frontmost &&
                                std::string(c.shortcuts ? c.shortcuts : "") != backend::kDesktopCommands;
        EXPECT_EQ(report.summary().empty(), every_role) << c.what << ": " << report.summary();
    }
}

TEST(BackendChoice, TheReportSaysWhatServesAndWhatIsMissing) {
    EXPECT_EQ(platform::choose_backends(session_of(":0", "", "x11")).describe(),
              "window shell: gtk-x11\n"
              "shortcuts: x11-grab\n"
              "synthesized keys: xtest\n"
              "selection/clipboard: gtk-clipboard\n"
              "frontmost app: x11-ewmh\n"
              "tray: appindicator\n"
              "notifications: gio\n");
    const BackendReport wayland = platform::choose_backends(session_of(":0", "wayland-0", "wayland"));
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
              "no copy and paste keys; the application in front is unknown");
    const std::string missing = platform::choose_backends(Session{}).describe();
    EXPECT_NE(missing.find("window shell: missing (gtk-x11: no X11 display (DISPLAY is not set))\n"), std::string::npos)
        << missing;
    Session gnome = session_of(":0", "wayland-0", "wayland");
    gnome.portals["RemoteDesktop"] = 2;
    const std::string gnome_lines = platform::choose_backends(gnome).describe();
    EXPECT_NE(gnome_lines.find("shortcuts: desktop-commands\n"), std::string::npos) << gnome_lines;
    EXPECT_NE(platform::choose_backends(gnome).of(Role::Shortcuts).missing.find(
                  "portal-global-shortcuts: the desktop portal offers no GlobalShortcuts"),
              std::string::npos)
        << gnome_lines;
    EXPECT_NE(missing.find("tray: appindicator\n"), std::string::npos) << missing;
}

TEST(BackendChoice, WithoutKeysEveryFlowSaysWhy) {
    auto automation = platform::make_automation(platform::choose_backends(session_of(":0", "wayland-0", "wayland")));
    ASSERT_NE(automation, nullptr);
    auto copied = automation->simulate_copy();
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.error().message.find("offers no way to send copy and paste keys"), std::string::npos)
        << copied.error().message;
    EXPECT_NE(copied.error().message.find("quillbox --diagnose"), std::string::npos);
    EXPECT_FALSE(automation->simulate_paste());
}

TEST(Session, DescribesItselfForPeople) {
    Session kde = session_of(":0", "wayland-1", "wayland");
    kde.current_desktop = "KDE";
    EXPECT_EQ(kde.describe(),
              "wayland (WAYLAND_DISPLAY=wayland-1, DISPLAY=:0, XDG_SESSION_TYPE=wayland, desktop KDE)");
    EXPECT_EQ(session_of(":5", "", "").describe(), "x11 (DISPLAY=:5)");
    EXPECT_EQ(Session{}.describe(), "no display");
}

}  // namespace
}  // namespace quillbox::test
