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
    ScreenCapture,   // the screen area read by OCR
};

inline constexpr std::array<Role, 8> kRoles = {Role::WindowShell,  Role::Shortcuts, Role::SyntheticKeys,
                                               Role::Clipboard,    Role::FrontmostApp, Role::Tray,
                                               Role::Notifications, Role::ScreenCapture};

inline std::string_view role_name(Role role) {
    switch (role) {
        case Role::WindowShell: return "window shell";
        case Role::Shortcuts: return "shortcuts";
        case Role::SyntheticKeys: return "synthesized keys";
        case Role::Clipboard: return "selection/clipboard";
        case Role::FrontmostApp: return "frontmost app";
        case Role::Tray: return "tray";
        case Role::Notifications: return "notifications";
        case Role::ScreenCapture: return "screen capture";
    }
    return "?";
}

// Roles the app cannot start without; the others leave it running with less
// (a flow then says what is missing).
inline bool role_required(Role role) {
    return role == Role::WindowShell || role == Role::Clipboard || role == Role::Tray || role == Role::Notifications;
}

// Whether the status bar names the role when it is limited. The screen
// capture is not: the screen-area action itself says what is missing.
inline bool role_in_summary(Role role) { return role != Role::ScreenCapture; }

// What the user loses when a role has no backend, or only a stand-in one:
// a few words for the status bar.
inline std::string role_limit(Role role) {
    switch (role) {
        case Role::Shortcuts: return "bind the shortcuts in the desktop's keyboard settings (Tutorial tab)";
        case Role::SyntheticKeys: return "no copy and paste keys";
        case Role::FrontmostApp: return "the application in front is unknown";
        case Role::Clipboard: return "the clipboard may be read only while the app is in front";
        case Role::ScreenCapture: return "no screen-area translation";
        default: return "no " + std::string(role_name(role));
    }
}

struct RoleBackend {
    Role role;
    std::string backend;    // empty: nothing serves the role
    std::string missing;    // why nothing better does (empty when the first choice serves)
    bool fallback = false;  // served by a stand-in that gives the user less
    bool served() const { return !backend.empty(); }
    bool limited() const { return !served() || fallback; }
};

struct BackendReport {
    std::vector<RoleBackend> roles;  // one per role, in kRoles order
    // What the user can do to get more on this desktop (turn on a desktop
    // extension...); empty when nothing.
    std::string advice;
    // Whether Escape can cancel a running flow from any window (a grab of
    // the desktop's own while the flow runs); where not, it cancels only in
    // the app's windows.
    bool cancel_key = false;

    // The entry of a role; an unserved entry when the factory left it out.
    RoleBackend of(Role role) const {
        auto it = std::find_if(roles.begin(), roles.end(), [&](const RoleBackend& r) { return r.role == role; });
        return it != roles.end() ? *it : RoleBackend{role, {}, "not considered"};
    }

    // Every role the app needs to start is served.
    bool startable() const {
        return std::all_of(kRoles.begin(), kRoles.end(), [&](Role r) { return !role_required(r) || of(r).served(); });
    }

    // A table for `--diagnose`: role, backend, and what was passed over and why.
    std::string table() const {
        std::string out;
        auto pad = [](std::string text, std::size_t width) {
            text.resize(std::max(text.size(), width), ' ');
            return text + "  ";
        };
        out += pad("ROLE", 19) + pad("BACKEND", 27) + "NOT AVAILABLE\n";
        for (Role r : kRoles) {
            const RoleBackend entry = of(r);
            std::string backend = entry.served() ? entry.backend : "-- missing --";
            if (entry.fallback) backend += " (fallback)";
            std::string line = pad(std::string(role_name(r)), 19) + pad(backend, 27) + entry.missing;
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + '\n';
        }
        return out;
    }

    // One line for the status bar naming what this desktop does not give;
    // empty when every role is served by a first-class backend.
    std::string summary() const {
        std::string out;
        for (Role r : kRoles) {
            const RoleBackend entry = of(r);
            if (!entry.limited() || !role_in_summary(r)) continue;
            out += out.empty() ? "On this desktop: " : "; ";
            out += role_limit(r);
        }
        if (!advice.empty()) out += (out.empty() ? "On this desktop: " : "; ") + advice;
        return out;
    }
};

}  // namespace quillbox::platform
