// Which backend serves each role of the desktop, and what is missing. Each
// platform's factory fills one in at start-up from what the session offers;
// the app can print it.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::platform {

enum class Role {
    WindowShell,     // windows and web views
    Shortcuts,       // global shortcuts
    SyntheticKeys,   // synthesized copy / paste keystrokes
    Clipboard,       // selection and clipboard
    FrontmostApp,    // which application is in front
    Tray,            // status items
    Notifications,
};

inline constexpr std::array<Role, 7> kRoles = {Role::WindowShell,  Role::Shortcuts, Role::SyntheticKeys,
                                               Role::Clipboard,    Role::FrontmostApp, Role::Tray,
                                               Role::Notifications};

inline std::string_view role_name(Role role) {
    switch (role) {
        case Role::WindowShell: return "window shell";
        case Role::Shortcuts: return "shortcuts";
        case Role::SyntheticKeys: return "synthesized keys";
        case Role::Clipboard: return "selection/clipboard";
        case Role::FrontmostApp: return "frontmost app";
        case Role::Tray: return "tray";
        case Role::Notifications: return "notifications";
    }
    return "?";
}

struct RoleBackend {
    Role role;
    std::string backend;  // empty: nothing serves the role
    std::string missing;  // why nothing does (empty when served)
    bool served() const { return !backend.empty(); }
};

struct BackendReport {
    std::vector<RoleBackend> roles;  // one per role, in kRoles order

    // The entry of a role; an unserved entry when the factory left it out.
    RoleBackend of(Role role) const {
        auto it = std::find_if(roles.begin(), roles.end(), [&](const RoleBackend& r) { return r.role == role; });
        return it != roles.end() ? *it : RoleBackend{role, {}, "not considered"};
    }

    bool complete() const {
        return std::all_of(kRoles.begin(), kRoles.end(), [&](Role r) { return of(r).served(); });
    }

    // "window shell: gtk-x11", or "shortcuts: missing (no X11 display)", one role a line.
    std::string describe() const {
        std::string out;
        for (Role r : kRoles) {
            const RoleBackend entry = of(r);
            out += role_name(r);
            out += ": ";
            out += entry.served() ? entry.backend : "missing (" + entry.missing + ")";
            out += '\n';
        }
        return out;
    }
};

}  // namespace quillbox::platform
