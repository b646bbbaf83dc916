#include "platform/linux/portal/portal_probe.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/linux/holders.h"
#include "platform/linux/portal/portal_bus.h"
#include "shell/identity.h"

namespace quillbox::portal {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 1.
gint left(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<gint>(std::max<long long>(ms, 1));
}

GVariantHolder call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* params, const GVariantType* reply, Clock::time_point deadline,
                    GErrorHolder& err) {
    return GVariantHolder(g_dbus_connection_call_sync(bus, name, path, interface, method, params, reply,
                                                      G_DBUS_CALL_FLAGS_NONE, left(deadline), nullptr, err.out()));
}

// Whether `name` has an owner now or can be started by the bus.
bool reachable(GDBusConnection* bus, const char* name, Clock::time_point deadline, bool activatable_too) {
    GErrorHolder err;
    auto owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), deadline, err);
    gboolean has = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has);
    if (has || !activatable_too) return has;
    auto names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), deadline, err);
    if (!names) return false;
    GVariantIter* iter = nullptr;
    const gchar* n = nullptr;
    bool found = false;
    g_variant_get(names.get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &n))
        if (g_strcmp0(n, name) == 0) found = true;
    g_variant_iter_free(iter);
    return found;
}

}  // namespace

void probe_desktop_bus(platform::Session& session, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    GErrorHolder err;
    GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    if (!bus) {
        session.bus_note = std::string("no session bus: ") + (err && err->message ? err->message : "unknown error");
        return;
    }
    if (reachable(bus.get(), kPortalName, deadline, true)) {
        for (const char* name : {"GlobalShortcuts", "RemoteDesktop", "Screenshot"}) {
            const std::string interface = std::string("org.freedesktop.portal.") + name;
            // The portal exports only the interfaces some backend implements:
            // reading the version of any other one fails.
            auto version = call(bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", interface.c_str(), "version"), G_VARIANT_TYPE("(v)"), deadline,
                                err);
            if (!version) {
                if (err && g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
                    session.bus_note = "the desktop portal did not answer in time";
                continue;
            }
            GVariant* inner = nullptr;
            g_variant_get(version.get(), "(v)", &inner);
            if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) session.portals[name] = g_variant_get_uint32(inner);
            g_variant_unref(inner);
        }
    } else {
        session.bus_note = "no desktop portal (org.freedesktop.portal.Desktop) on the session bus";
    }
    if (reachable(bus.get(), "org.gnome.Shell", deadline, false)) {
        session.gnome_shell = true;
        // The app's extension, if the shell loaded it; its version is open to anyone.
        auto version = call(bus.get(), "org.gnome.Shell", "/com/lumotranslate/app/ShellHelper",
                            "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "com.lumotranslate.app.ShellHelper", "Version"),
                            G_VARIANT_TYPE("(v)"), deadline, err);
        if (version) {
            GVariant* inner = nullptr;
            g_variant_get(version.get(), "(v)", &inner);
            if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
                session.gnome_helper_version = g_variant_get_uint32(inner);
            g_variant_unref(inner);
        }
    }
    if (reachable(bus.get(), "org.kde.KWin", deadline, false)) {
        auto xml = call(bus.get(), "org.kde.KWin", "/Scripting", "org.freedesktop.DBus.Introspectable", "Introspect",
                        nullptr, G_VARIANT_TYPE("(s)"), deadline, err);
        const gchar* text = nullptr;
        if (xml) g_variant_get(xml.get(), "(&s)", &text);
        session.kwin_scripting = text && g_strstr_len(text, -1, "org.kde.kwin.Scripting");
    }
}

void probe_shortcuts_session(platform::Session& session, std::chrono::milliseconds bound) {
    if (!session.portal_version("GlobalShortcuts")) return;
    auto bus = PortalBus::shared(identity::kIdentifier);
    if (!bus) return;
    const std::string token = bus.value()->new_token();
    auto created = bus.value()->request("org.freedesktop.portal.GlobalShortcuts", "CreateSession",
                                        [&](GVariantBuilder* options) {
                                            g_variant_builder_add(options, "{sv}", "session_handle_token",
                                                                  g_variant_new_string(token.c_str()));
                                            return g_variant_new("(a{sv})", options);
                                        },
                                        bound);
    if (!created) {
        session.shortcuts_refused = "CreateSession: " + created.error().message;
        return;
    }
    if (const char* why = refusal_text(created.value().code)) {
        session.shortcuts_refused = std::string("CreateSession: ") + why;
        return;
    }
    const gchar* handle = nullptr;
    if (g_variant_lookup(created.value().results.get(), "session_handle", "&s", &handle) && handle)
        (void)bus.value()->call(kPortalName, handle, "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                std::chrono::seconds(2));
}

}  // namespace quillbox::portal
