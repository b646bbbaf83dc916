#include "platform/linux/tray_presence.h"

#include <gio/gio.h>

#include "platform/linux/holders.h"

namespace quillbox {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A watcher that does not answer within this is taken as absent.
constexpr int kAskTimeoutMs = 1000;

bool host_registered(GVariant* reply) {
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    bool yes = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    if (boxed) g_variant_unref(boxed);
    return yes;
}

GVariant* property_args() { return g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"); }

}  // namespace

void TrayPresence::start() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;  // no session bus: no status-bar host either
    GVariantHolder reply(g_dbus_connection_call_sync(bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties",
                                                     "Get", property_args(), G_VARIANT_TYPE("(v)"),
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr, nullptr));
    present_ = host_registered(reply.get());

    // A watcher that starts or stops, and hosts that register with it or go.
    g_bus_watch_name_on_connection(
        bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<TrayPresence*>(self)->ask_async();
        },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<TrayPresence*>(self)->set(false); }, this,
        nullptr);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        g_dbus_connection_signal_subscribe(
            bus_, nullptr, kWatcher, signal, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
                static_cast<TrayPresence*>(self)->ask_async();
            },
            this, nullptr);
    }
}

void TrayPresence::ask_async() {
    // The object lives as long as the process (the desktop owns it).
    g_dbus_connection_call(
        bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", property_args(), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GVariantHolder reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            static_cast<TrayPresence*>(self)->set(host_registered(reply.get()));
        },
        this);
}

void TrayPresence::set(bool present) {
    if (present == present_) return;
    present_ = present;
    if (changed_) changed_(present);
}

}  // namespace quillbox
