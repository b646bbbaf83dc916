// Reading a BackendReport in tests: one line per role, and whether every
// role (required or not) is served.
#pragma once

#include <algorithm>
#include <string>

#include "platform/backends.h"

namespace quillbox::test {

// "shortcuts: missing (no X11 display)", one role a line.
inline std::string describe(const platform::BackendReport& report) {
    std::string out;
    for (platform::Role r : platform::kRoles) {
        const platform::RoleBackend entry = report.of(r);
        out += platform::role_name(r);
        out += ": ";
        out += entry.served() ? entry.backend : "missing (" + entry.missing + ")";
        out += '\n';
    }
    return out;
}

inline bool complete(const platform::BackendReport& report) {
    return std::all_of(platform::kRoles.begin(), platform::kRoles.end(),
                       [&](platform::Role r) { return report.of(r).served(); });
}

}  // namespace quillbox::test
