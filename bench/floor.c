/* The floor: a bare GTK 3 window holding one WebKitGTK web view that loads a
 * small page. Anything built on this web view costs at least this much.
 *
 * Usage: bench-floor [--no-gpu]
 *   --no-gpu  never use hardware acceleration (the same web-view setting the
 *             app uses), so the two are compared like for like.
 * Prints "loaded MS" (CLOCK_MONOTONIC) when the page has finished loading and
 * one animation frame has run after it.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>floor</title>"
    "<style>body{margin:0;font-family:system-ui,sans-serif;background:#1e1e1e;color:#ddd}"
    "h1{font-size:20px;padding:16px;margin:0;background:#323233}p{padding:0 16px}</style></head>"
    "<body><h1>Floor</h1><p>A bare web view with a small page.</p>"
    "<p><button>Button</button> <input value=text></p></body></html>";

static void on_message(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer data) {
    printf("loaded %lld\n", (long long)(g_get_monotonic_time() / 1000));
    fflush(stdout);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_evaluate_javascript(
        view,
        "requestAnimationFrame(() => requestAnimationFrame(() => "
        "window.webkit.messageHandlers.floor.postMessage('')))",
        -1, NULL, NULL, NULL, NULL, NULL);
}

int main(int argc, char **argv) {
    gboolean no_gpu = argc > 1 && strcmp(argv[1], "--no-gpu") == 0;
    gtk_init(&argc, &argv);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 850, 480);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), NULL);
    WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    if (no_gpu) {
        WebKitSettings *s = webkit_web_view_get_settings(view);
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    webkit_web_view_load_html(view, kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
