// The app's GtkApplication: a GtkApplication that exports nothing on the
// session bus beyond what GApplication itself does (the one-instance name,
// its actions and activation).
#pragma once

#include <gio/gio.h>

typedef struct _GtkApplication GtkApplication;

namespace quillbox::platform {

// Like gtk_application_new(id, flags), without GTK's profiler object.
GtkApplication* new_app_instance(const char* id, GApplicationFlags flags);

}  // namespace quillbox::platform
