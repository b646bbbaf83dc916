#include "platform/linux/opener.h"

#include <gio/gio.h>

#include <iostream>

namespace quillbox {

Result<void> GioOpener::open_url(const std::string& requested) {
    if (auto ok = check_external_url(requested); !ok) return ok;
    const std::string url = without_mail_attachments(requested);
    GError* err = nullptr;
    // GIO spawns the handler detached and reaps it; no launch context is
    // needed for a browser or mail client.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
        std::string message = err && err->message ? err->message : "no handler";
        if (err) g_error_free(err);
        return make_error("Cannot open " + url + ": " + message);
    }
    return {};
}

bool open_external_link(const std::string& uri) {
    GioOpener opener;
    auto r = opener.open_url(uri);
    if (!r) std::cerr << "[Opener] " << r.error().message << "\n";
    return r.ok();
}

}  // namespace quillbox
