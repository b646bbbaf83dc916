#include "platform/linux/icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <filesystem>

#include "platform/linux/holders.h"
#include "shell/identity.h"

extern "C" GResource* quillbox_icons_get_resource(void);

namespace quillbox::platform {
namespace {

GBytesHolder icon_bytes(const char* name) {
    std::string path = std::string(identity::kObjectPath) + "/icons/" + name;
    return GBytesHolder(
        g_resource_lookup_data(quillbox_icons_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

}  // namespace

GdkPixbuf* load_icon(const char* name) {
    GBytesHolder bytes = icon_bytes(name);
    if (!bytes) return nullptr;
    GObjectHolder<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    return gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
}

std::string icon_file(const char* name) {
    const char* runtime = g_get_user_runtime_dir();
    std::filesystem::path dir = std::filesystem::path(runtime) / identity::kIdentifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path file = dir / name;
    GBytesHolder bytes = icon_bytes(name);
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    g_file_set_contents(file.c_str(), data, static_cast<gssize>(size), nullptr);
    return file.string();
}

}  // namespace quillbox::platform
