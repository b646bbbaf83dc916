#include "platform/linux/notification.h"

#include <gio/gio.h>

#include "platform/linux/holders.h"

namespace quillbox {
namespace {

constexpr const char* kServers[] = {"org.freedesktop.Notifications", "org.gtk.Notifications"};
constexpr int kAskTimeoutMs = 1000;

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* type) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, args, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, kAskTimeoutMs,
                                       nullptr, nullptr);
}

}  // namespace

bool notification_server_present() {
    GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    for (const char* name : kServers) {
        GVariantHolder owned(ask_bus(bus.get(), "NameHasOwner", g_variant_new("(s)", name), "(b)"));
        gboolean has = FALSE;
        if (owned) g_variant_get(owned.get(), "(b)", &has);
        if (has) return true;
    }
    // Many desktops start their server on the first notification.
    GVariantHolder activatable(ask_bus(bus.get(), "ListActivatableNames", nullptr, "(as)"));
    if (!activatable) return false;
    GVariantIter* names = nullptr;
    g_variant_get(activatable.get(), "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name)) {
        for (const char* server : kServers) found = found || g_strcmp0(name, server) == 0;
    }
    g_variant_iter_free(names);
    return found;
}

bool GioNotificationService::permission_granted() { return notification_server_present(); }

Result<void> GioNotificationService::notify(const std::string& title, const std::string& body) {
    if (!notification_server_present()) return make_error("No notification server is running on this desktop");
    main_.post([title, body] {
        GApplication* app = g_application_get_default();
        if (!app || !g_application_get_is_registered(app)) return;
        GObjectHolder<GNotification> n(g_notification_new(title.c_str()));
        if (!body.empty()) g_notification_set_body(n.get(), body.c_str());
        g_notification_set_default_action(n.get(), "app.settings");
        g_notification_add_button(n.get(), "Open Settings", "app.settings");
        g_application_send_notification(app, nullptr, n.get());
    });
    return {};
}

}  // namespace quillbox
