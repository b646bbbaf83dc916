// Which backend the Linux factory picks for each role, from the session alone.
#include <gtest/gtest.h>

#include <cstdlib>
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
    const Case cases[] = {
        {"X11", {":0", "", "x11"}, backend::kGtkX11, backend::kX11Grab, backend::kXTest, backend::kGtkClipboard,
         backend::kX11Ewmh},
        // Wayland with XWayland: the X11 backends serve through it.
        {"Wayland with XWayland", {":0", "wayland-0", "wayland"}, backend::kGtkX11, backend::kX11Grab,
         backend::kXTest, backend::kGtkClipboard, backend::kX11Ewmh},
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
                EXPECT_NE(entry.missing.find("DISPLAY is not set"), std::string::npos) << entry.missing;
            }
        }
        EXPECT_EQ(report.roles.size(), platform::kRoles.size()) << c.what;
        EXPECT_EQ(report.complete(), c.shell != nullptr) << c.what;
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
    EXPECT_NE(missing.find("shortcuts: missing (x11-grab: no X11 display (DISPLAY is not set))\n"), std::string::npos)
        << missing;
    EXPECT_NE(missing.find("tray: appindicator\n"), std::string::npos) << missing;
}

TEST(BackendChoice, NoAutomationWithoutItsRoles) {
    EXPECT_EQ(platform::make_automation(platform::choose_backends(Session{})), nullptr);
    EXPECT_NE(platform::make_automation(platform::choose_backends(Session{":0", "", "x11"})), nullptr);
}

}  // namespace
}  // namespace quillbox::test
