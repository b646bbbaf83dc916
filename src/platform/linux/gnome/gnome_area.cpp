#include "platform/linux/gnome/gnome_area.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/linux/pixbuf_gray.h"
#include "shell/identity.h"

namespace quillbox::gnome {

GrayImage cut_area(const GrayImage& screen, const PickedArea& area) {
    GrayImage out;
    if (screen.empty() || area.width <= 0 || area.height <= 0 || area.stage_width <= 0 || area.stage_height <= 0)
        return out;
    const double fx = static_cast<double>(screen.width) / area.stage_width;
    const double fy = static_cast<double>(screen.height) / area.stage_height;
    const int x0 = std::clamp(static_cast<int>(std::floor(area.x * fx)), 0, screen.width);
    const int y0 = std::clamp(static_cast<int>(std::floor(area.y * fy)), 0, screen.height);
    const int x1 = std::clamp(static_cast<int>(std::ceil((area.x + area.width) * fx)), 0, screen.width);
    const int y1 = std::clamp(static_cast<int>(std::ceil((area.y + area.height) * fy)), 0, screen.height);
    if (x1 <= x0 || y1 <= y0) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(screen.pixels.begin() + static_cast<std::ptrdiff_t>(y0 + y) * screen.width + x0, out.width,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    return out;
}

Result<std::optional<GrayImage>> GnomeAreaPicker::pick() {
    // The picture is the user's screen: it goes in the app's private runtime folder and is gone after the read.
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + identity::kIdentifier;
    g_mkdir_with_parents(folder.c_str(), 0700);
    std::string path = folder + "/screen-area-XXXXXX.png";
    const int fd = g_mkstemp_full(path.data(), O_RDWR, 0600);
    if (fd < 0) return make_error("Cannot make a file for the screen's picture in " + folder);
    close(fd);
    auto picked = helper_->pick_area(path);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = picked && picked.value().width > 0 ? gdk_pixbuf_new_from_file(path.c_str(), &error) : nullptr;
    unlink(path.c_str());
    if (!picked) return picked.error();
    if (picked.value().width <= 0) return std::optional<GrayImage>{};
    if (!pixbuf) {
        std::string why = error ? error->message : "unreadable";
        g_clear_error(&error);
        return make_error("The shell's picture of the screen could not be read: " + why);
    }
    GrayImage screen = gray_of(pixbuf);
    g_object_unref(pixbuf);
    GrayImage area = cut_area(screen, picked.value());
    if (area.empty()) return make_error("The area picked lies outside the screen's picture");
    return std::optional<GrayImage>(std::move(area));
}

}  // namespace quillbox::gnome
