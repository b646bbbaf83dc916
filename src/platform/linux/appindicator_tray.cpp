#include "platform/linux/appindicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>

#include "tray/tray_menu.h"
#include "platform/linux/gcallback.h"
#include "platform/linux/holders.h"

namespace quillbox {
namespace {

std::map<std::string, GtkWidget*>& menu_items() {
    static std::map<std::string, GtkWidget*> items;
    return items;
}

int next_item_number = 1;

}  // namespace

void create_configured_status_item(const std::string& icon_path) {
    AppIndicator* item = app_indicator_new("main", icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // The indicator protocol shows nothing without a menu: give it an empty one.
    GtkWidget* menu = gtk_menu_new();
    app_indicator_set_menu(item, GTK_MENU(menu));
    app_indicator_set_status(item, APP_INDICATOR_STATUS_ACTIVE);
    // Kept until the process ends.
}

Result<void> create_menu_status_item(const std::string& icon_path, std::function<void(const std::string&)> on_choice) {
    using Choice = std::function<void(const std::string&)>;
    // Destroyed on every failure below; handed to the indicator on success.
    Holder<GtkWidget, gtk_widget_destroy> menu(gtk_menu_new());
    if (!menu) return make_error("failed to create the status-item menu");
    auto* handler = new Choice(std::move(on_choice));
    g_object_set_data_full(G_OBJECT(menu.get()), "quillbox-choice", handler,
                           [](gpointer p) { delete static_cast<Choice*>(p); });
    std::map<std::string, GtkWidget*> items;
    for (const auto& spec : tray_menu_items()) {
        GtkWidget* item = gtk_menu_item_new_with_label(spec.text.c_str());
        if (!item) return make_error("failed to create the menu item " + spec.id);
        g_object_set_data_full(G_OBJECT(item), "quillbox-id", g_strdup(spec.id.c_str()), g_free);
        g_signal_connect(item, "activate", to_callback(+[](GtkMenuItem* mi, gpointer data) {
                             (*static_cast<Choice*>(data))(
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "quillbox-id")));
                         }),
                         handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
        // Shown by set_tray_item_visible while it applies.
        if (spec.while_flow_runs) gtk_widget_set_no_show_all(item, TRUE);
        items[spec.id] = item;
    }
    gtk_widget_show_all(menu.get());
    std::string id = std::to_string(next_item_number++);
    AppIndicator* indicator = app_indicator_new(id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return make_error("failed to create the menu status item");
    app_indicator_set_menu(indicator, GTK_MENU(menu.release()));  // kept until the process ends
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    for (auto& [item_id, item] : items) menu_items()[item_id] = item;
    return {};
}

void set_tray_item_visible(const std::string& id, bool visible) {
    auto it = menu_items().find(id);
    if (it != menu_items().end()) gtk_widget_set_visible(it->second, visible);
}

std::vector<std::pair<std::string, bool>> tray_items_shown() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& spec : tray_menu_items()) {
        auto it = menu_items().find(spec.id);
        if (it != menu_items().end()) out.emplace_back(spec.id, gtk_widget_get_visible(it->second));
    }
    return out;
}

void activate_tray_item(const std::string& id) {
    auto it = menu_items().find(id);
    if (it != menu_items().end()) gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
}

}  // namespace quillbox
