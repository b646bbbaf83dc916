/* The floor: a bare GTK 3 window holding one WebKitGTK web view that loads a
 * small page. Anything built on this web view costs at least this much.
 *
 * Usage: bench-floor [--no-gpu] [--serve DIR [ROUTE]]
 *   --no-gpu  never use hardware acceleration (the same web-view setting the
 *             app uses), so the two are compared like for like.
 *   --serve   load DIR/index.html (plus ROUTE, e.g. "#/popup") through a
 *             custom scheme instead of the small page: the app's pages
 *             without the app's host, to tell the pages' cost from the host's.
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

static char *serve_dir;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
    const char *path = webkit_uri_scheme_request_get_path(request);
    while (path && *path == '/') ++path;
    char *file = g_build_filename(serve_dir, path && *path ? path : "index.html", NULL);
    gchar *contents = NULL;
    gsize length = 0;
    GError *error = NULL;
    if (strstr(path ? path : "", "..") || !g_file_get_contents(file, &contents, &length, &error)) {
        if (!error) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_free(file);
        return;
    }
    const char *type = g_str_has_suffix(file, ".js") ? "text/javascript"
                       : g_str_has_suffix(file, ".css") ? "text/css"
                       : g_str_has_suffix(file, ".html") ? "text/html"
                                                          : "application/octet-stream";
    GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)length, type);
    g_object_unref(stream);
    g_free(file);
}

/* With --serve: when the page's root first gets content, and when the
 * first frame after that runs, in ms since the navigation started. */
static const char *kTimeline =
    "(function () {"
    "  const t = {script: performance.now()};"
    "  document.addEventListener('DOMContentLoaded', () => { t.dcl = performance.now(); });"
    "  new MutationObserver((list, obs) => {"
    "    const root = document.getElementById('root');"
    "    if (!root || !root.childElementCount) return;"
    "    obs.disconnect();"
    "    t.rendered = performance.now();"
    "    requestAnimationFrame(() => { t.frame = performance.now();"
    "      setTimeout(() => window.webkit.messageHandlers.floor.postMessage(JSON.stringify(t)), 0); });"
    "  }).observe(document, {childList: true, subtree: true});"
    "})();";

static void on_message(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer data) {
    JSCValue *value = webkit_javascript_result_get_js_value(r);
    char *text = jsc_value_is_string(value) ? jsc_value_to_string(value) : NULL;
    printf("loaded %lld%s%s\n", (long long)(g_get_monotonic_time() / 1000), text && *text ? " " : "",
           text ? text : "");
    fflush(stdout);
    g_free(text);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED || serve_dir) return;
    webkit_web_view_evaluate_javascript(
        view,
        "requestAnimationFrame(() => requestAnimationFrame(() => "
        "window.webkit.messageHandlers.floor.postMessage('')))",
        -1, NULL, NULL, NULL, NULL, NULL);
}

int main(int argc, char **argv) {
    gboolean no_gpu = FALSE;
    const char *route = "";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--no-gpu") == 0) no_gpu = TRUE;
        else if (strcmp(argv[i], "--serve") == 0 && i + 1 < argc) {
            serve_dir = argv[++i];
            if (i + 1 < argc && argv[i + 1][0] == '#') route = argv[++i];
        }
    }
    gtk_init(NULL, NULL);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 850, 480);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    if (serve_dir) {
        WebKitUserScript *script = webkit_user_script_new(kTimeline, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), NULL);
    WebKitWebView *view;
    if (serve_dir) {
        WebKitWebContext *context = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                               "bench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(
            webkit_web_context_get_security_manager(context), "bench");
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
    } else {
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    }
    if (no_gpu) {
        WebKitSettings *s = webkit_web_view_get_settings(view);
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    if (serve_dir) {
        char *uri = g_strconcat("bench://app/index.html", route, NULL);
        webkit_web_view_load_uri(view, uri);
        g_free(uri);
    } else {
        webkit_web_view_load_html(view, kPage, "about:blank");
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
