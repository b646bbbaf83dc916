#include "platform/linux/wayland/overlay.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/wayland/sway_ipc.h"

namespace quillbox::wl {

bool make_overlay(GtkWindow* window, std::optional<std::pair<int, int>> position) {
    if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) || !gtk_layer_is_supported()) return false;
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "quillbox-indicator");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    if (position) {
        // No anchor leaves it centred; top and left anchors make the margins a position.
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, position->first);
        gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, position->second);
    }
    return true;
}

bool overlay_available() {
    return !GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) || gtk_layer_is_supported();
}

void float_when_shown(const std::string& title) {
    const char* sock = std::getenv("SWAYSOCK");
    if (!sock || !*sock || !GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return;
    // The title is the app's own, with no quote or regex character in it.
    const std::string rule = "for_window [pid=" + std::to_string(::getpid()) + " title=\"^" + title +
                             "$\"] floating enable, move position mouse";
    if (!sway_command(sock, rule)) std::fprintf(stderr, "LumoTranslate: sway did not take the rule: %s\n", rule.c_str());
}

}  // namespace quillbox::wl
