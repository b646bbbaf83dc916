#include "platform/linux/app_instance.h"

#include <gtk/gtk.h>

namespace quillbox::platform {
namespace {

struct QbApplication {
    GtkApplication parent;
};
struct QbApplicationClass {
    GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(QbApplication, qb_application, GTK_TYPE_APPLICATION)

void qb_application_init(QbApplication*) {}

// GTK 3.24's dbus_register only exports /org/gtk/Profiler (anyone on the bus
// could start tracing into a file of theirs): GApplication's own steps run, GTK's are skipped.
gboolean register_on_bus(GApplication* app, GDBusConnection* bus, const char* path, GError** error) {
    auto* base = G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION));
    return base->dbus_register ? base->dbus_register(app, bus, path, error) : TRUE;
}

void unregister_from_bus(GApplication* app, GDBusConnection* bus, const char* path) {
    auto* base = G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION));
    if (base->dbus_unregister) base->dbus_unregister(app, bus, path);
}

void qb_application_class_init(QbApplicationClass* klass) {
    auto* app_class = G_APPLICATION_CLASS(klass);
    app_class->dbus_register = register_on_bus;
    app_class->dbus_unregister = unregister_from_bus;
}

}  // namespace

GtkApplication* new_app_instance(const char* id, GApplicationFlags flags) {
    return GTK_APPLICATION(
        g_object_new(qb_application_get_type(), "application-id", id, "flags", flags, nullptr));
}

}  // namespace quillbox::platform
