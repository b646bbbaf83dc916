#include "platform/linux/portal/portal_screenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/pixbuf_gray.h"
#include "shell/identity.h"

namespace quillbox::portal {
namespace {

// The user takes their time in the desktop's dialog.
constexpr std::chrono::minutes kDialogBound{3};


}  // namespace

Result<std::optional<GrayImage>> PortalScreenshot::pick() {
    auto bus = PortalBus::shared(identity::kIdentifier);
    if (!bus) return bus.error();
    // Version 2 brought the interactive dialog.
    std::uint32_t version = 1;
    if (auto v = bus.value()->call(kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.portal.Screenshot", "version"),
                                   G_VARIANT_TYPE("(v)"), std::chrono::seconds(2))) {
        GVariant* inner = nullptr;
        g_variant_get(v.value().get(), "(v)", &inner);
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(inner);
        g_variant_unref(inner);
    }
    const bool interactive = version >= 2;
    auto answer = bus.value()->request(
        "org.freedesktop.portal.Screenshot", "Screenshot",
        [interactive](GVariantBuilder* options) {
            g_variant_builder_add(options, "{sv}", "modal", g_variant_new_boolean(TRUE));
            g_variant_builder_add(options, "{sv}", "interactive", g_variant_new_boolean(interactive));
            return g_variant_new("(sa{sv})", "", options);
        },
        kDialogBound);
    if (!answer) return answer.error();
    if (answer.value().code == 1) return std::optional<GrayImage>{};  // the user cancelled the dialog
    if (answer.value().code != 0) return make_error("The desktop refused the screenshot");
    const char* uri = nullptr;
    if (!g_variant_lookup(answer.value().results.get(), "uri", "&s", &uri) || !uri)
        return make_error("The desktop's screenshot came without a file");
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) return make_error("The desktop's screenshot is not a local file");
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
    // The portal saved it in the user's pictures for us; it was only a means to read the text.
    unlink(path);
    g_free(path);
    if (!pixbuf) {
        std::string why = error ? error->message : "unreadable";
        g_clear_error(&error);
        return make_error("The desktop's screenshot could not be read: " + why);
    }
    GrayImage image = gray_of(pixbuf);
    g_object_unref(pixbuf);
    return std::optional<GrayImage>(std::move(image));
}

}  // namespace quillbox::portal
