#include "platform/linux/opener.h"

#include <gio/gio.h>

#include <iostream>

#include "platform/linux/holders.h"

namespace quillbox {

Result<void> GioOpener::open_url(const std::string& requested) {
    if (auto ok = check_external_url(requested); !ok) return ok;
    const std::string url = without_mail_attachments(requested);
    GErrorHolder err;
    // GIO spawns the handler detached and reaps it; no launch context is
    // needed for a browser or mail client.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, err.out()))
        return make_error("Cannot open " + url + ": " + (err && err->message ? err->message : "no handler"));
    return {};
}

bool open_external_link(const std::string& uri) {
    GioOpener opener;
    auto r = opener.open_url(uri);
    if (!r) std::cerr << "[Opener] " << r.error().message << "\n";
    return r.ok();
}

}  // namespace quillbox
