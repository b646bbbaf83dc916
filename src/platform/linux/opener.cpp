#include "platform/linux/opener.h"

#include <gio/gio.h>

#include <iostream>

#include "platform/linux/holders.h"
#include "platform/linux/own_environment.h"

namespace quillbox {

Result<void> GioOpener::open_url(const std::string& requested) {
    if (auto ok = check_external_url(requested); !ok) return ok;
    const std::string url = without_mail_attachments(requested);
    GErrorHolder err;
    // GIO spawns the handler detached and reaps it, with the environment the
    // user started the app with.
    GObjectHolder<GAppLaunchContext> context(g_app_launch_context_new());
    for (const std::string& name : platform::own_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
    if (!g_app_info_launch_default_for_uri(url.c_str(), context.get(), err.out()))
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
