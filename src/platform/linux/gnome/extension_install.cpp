#include "platform/linux/gnome/extension_install.h"

#include <gio/gio.h>

#include <cstdlib>
#include <sstream>

#include "platform/linux/holders.h"
#include "platform/linux/gnome/shell_helper.h"

#ifndef QB_GNOME_EXTENSION_COPIES
#define QB_GNOME_EXTENSION_COPIES ""
#endif

namespace quillbox::gnome {
namespace {

bool is_dir(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Adds the uuid to org.gnome.shell's enabled-extensions; false without that schema.
bool enable_at_next_login() {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema = schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.shell", TRUE) : nullptr;
    if (!schema) return false;
    g_settings_schema_unref(schema);
    GObjectHolder<GSettings> settings(g_settings_new("org.gnome.shell"));
    gchar** list = g_settings_get_strv(settings.get(), "enabled-extensions");
    bool listed = g_strv_contains(list, kExtensionUuid);
    bool ok = true;
    if (!listed) {
        GStrvBuilder* builder = g_strv_builder_new();
        g_strv_builder_addv(builder, const_cast<const char**>(list));
        g_strv_builder_add(builder, kExtensionUuid);
        gchar** more = g_strv_builder_end(builder);
        ok = g_settings_set_strv(settings.get(), "enabled-extensions", more);
        g_strfreev(more);
        g_strv_builder_unref(builder);
        g_settings_sync();
    }
    g_strfreev(list);
    return ok;
}

}  // namespace

ExtensionPlaces default_extension_places() {
    ExtensionPlaces places;
    places.system_dirs = env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    places.user_dir = g_get_user_data_dir();
    // The installed copies first, then the build's own (a run from the build folder).
    std::stringstream copies(QB_GNOME_EXTENSION_COPIES);
    for (std::string dir; std::getline(copies, dir, ':');) {
        if (!dir.empty() && is_dir(dir)) {
            places.bundled = dir;
            break;
        }
    }
    return places;
}

std::string extension_family(const std::string& shell_version) {
    return std::atoi(shell_version.c_str()) >= 45 ? "45" : "43";
}

Result<std::string> install_extension_for_user(const ExtensionPlaces& places, const std::string& shell_version) {
    const std::string tail = std::string("/gnome-shell/extensions/") + kExtensionUuid;
    std::stringstream dirs(places.system_dirs);
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && is_dir(dir + tail)) return dir + tail;
    const std::string target = places.user_dir + tail;
    if (places.bundled.empty()) return make_error("the extension's files are not installed with the app");
    const std::string source = places.bundled + "/" + extension_family(shell_version);
    if (g_mkdir_with_parents(target.c_str(), 0755) != 0) return make_error("cannot create " + target);
    for (const char* name : {"extension.js", "metadata.json"}) {
        GErrorHolder err;
        GObjectHolder<GFile> from(g_file_new_for_path((source + "/" + name).c_str()));
        GObjectHolder<GFile> to(g_file_new_for_path((target + "/" + name).c_str()));
        // Replaced: an older copy of the user's goes with an upgrade of the app.
        if (!g_file_copy(from.get(), to.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, err.out()))
            return make_error(std::string("cannot copy the extension: ") + err->message);
    }
    return target;
}

Result<std::string> turn_on_extension() {
    GErrorHolder err;
    GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    if (!bus) return make_error("no session bus");
    auto property = [&](const char* name) -> std::string {
        GErrorHolder e;
        GVariantHolder v(g_dbus_connection_call_sync(bus.get(), kShellName, "/org/gnome/Shell",
                                                     "org.freedesktop.DBus.Properties", "Get",
                                                     g_variant_new("(ss)", "org.gnome.Shell.Extensions", name),
                                                     G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                     e.out()));
        if (!v) return "";
        GVariant* inner = nullptr;
        g_variant_get(v.get(), "(v)", &inner);
        std::string out = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ? g_variant_get_string(inner, nullptr) : "";
        g_variant_unref(inner);
        return out;
    };
    const std::string version = property("ShellVersion");
    if (version.empty()) return make_error("GNOME Shell is not running");
    auto installed = install_extension_for_user(default_extension_places(), version);
    if (!installed) return installed.error();
    GVariantHolder enabled(g_dbus_connection_call_sync(bus.get(), kShellName, "/org/gnome/Shell",
                                                       "org.gnome.Shell.Extensions", "EnableExtension",
                                                       g_variant_new("(s)", kExtensionUuid), G_VARIANT_TYPE("(b)"),
                                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, err.out()));
    if (!enabled) {
        g_dbus_error_strip_remote_error(err.get());
        return make_error(std::string("GNOME Shell did not enable the extension: ") + err->message);
    }
    gboolean done = FALSE;
    g_variant_get(enabled.get(), "(b)", &done);
    // A shell that has not seen the extension yet (added since log-in)
    // refuses: it is then listed for the next log-in directly.
    if (!done && !enable_at_next_login()) return make_error("cannot change GNOME Shell's list of enabled extensions");
    return std::string("The extension is turned on. GNOME on Wayland loads a new extension after the next log-in: "
                       "log out and back in, then the shortcuts, keys and the selection work through it.");
}

}  // namespace quillbox::gnome
