#include "platform/linux/icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <filesystem>

#include "shell/identity.h"

extern "C" GResource* quillbox_icons_get_resource(void);

namespace quillbox::platform {
namespace {

GBytes* icon_bytes(const char* name) {
    std::string path = std::string("/com/lumotranslate/app/icons/") + name;
    return g_resource_lookup_data(quillbox_icons_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace

GdkPixbuf* load_icon(const char* name) {
    GBytes* bytes = icon_bytes(name);
    if (!bytes) return nullptr;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    return pixbuf;
}

std::string icon_file(const char* name) {
    const char* runtime = g_get_user_runtime_dir();
    std::filesystem::path dir = std::filesystem::path(runtime) / identity::kIdentifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / name;
    GBytes* bytes = icon_bytes(name);
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    g_file_set_contents(file.c_str(), data, static_cast<gssize>(size), nullptr);
    g_bytes_unref(bytes);
    return file.string();
}

}  // namespace quillbox::platform
