#include "platform/linux/kwin/kwin_script.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/linux/holders.h"

namespace quillbox::kwin {
namespace {

std::string script_file(const std::string& name) {
    const char* dir = g_get_user_runtime_dir();
    return std::string(dir ? dir : g_get_tmp_dir()) + "/" + name + ".js";
}

Result<GVariantHolder> scripting(portal::PortalBus& bus, const char* method, GVariant* params,
                                 const GVariantType* reply, std::chrono::milliseconds bound) {
    return bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, params, reply, bound);
}

}  // namespace

std::string js_quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

Result<void> load_script(portal::PortalBus& bus, const std::string& name, const std::string& text,
                         std::chrono::milliseconds bound) {
    unload_script(bus, name, bound);
    const std::string file = script_file(name);
    GErrorHolder err;
    if (!g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), err.out()))
        return make_error("cannot write the KWin script: " + std::string(err->message));
    auto id = scripting(bus, "loadScript", g_variant_new("(ss)", file.c_str(), name.c_str()), G_VARIANT_TYPE("(i)"),
                        bound);
    gint32 number = -1;
    if (id) g_variant_get(id.value().get(), "(i)", &number);
    if (number < 0) {
        g_unlink(file.c_str());
        if (!id) return id.error();
        return make_error("KWin refused the script " + name);
    }
    auto started = scripting(bus, "start", nullptr, nullptr, bound);
    if (!started) return started.error();
    return {};
}

void unload_script(portal::PortalBus& bus, const std::string& name, std::chrono::milliseconds bound) {
    (void)scripting(bus, "unloadScript", g_variant_new("(s)", name.c_str()), nullptr, bound);
    g_unlink(script_file(name).c_str());
}

}  // namespace quillbox::kwin
