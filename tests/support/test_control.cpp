#include "tests/support/test_control.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/gcallback.h"

#include "platform/linux/appindicator_tray.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/linux_desktop.h"
#include "shell/command_channel.h"
#include "shell/json.h"

namespace quillbox::test {
namespace {

AppHandles* app_handles = nullptr;
GtkShell* gtk_shell = nullptr;  // the Linux desktop's window shell

// Every host command the pages called, in order, with a time stamp.
std::mutex command_log_mutex;
Json command_log = Json::array();

struct Connection {
    GSocketConnection* connection;
    GDataInputStream* input;
    GOutputStream* output;
};

void read_next(std::shared_ptr<Connection> c);

void write_reply(const std::shared_ptr<Connection>& c, const Json& reply) {
    std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    g_output_stream_write_all(c->output, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(c->output, nullptr, nullptr);
}

Json fail(const std::string& message) { return {{"ok", false}, {"error", message}}; }

void handle(const std::shared_ptr<Connection>& c, const Json& request) {
    auto& shell = *gtk_shell;
    const std::string op = request.value("op", "");
    auto label = request.value("label", "");

    if (op == "pid") {
        write_reply(c, {{"ok", true}, {"value", static_cast<int>(getpid())}});
    } else if (op == "windows") {
        Json list = Json::array();
        for (auto& l : shell.labels()) {
            GtkWindow* w = shell.gtk_window(l);
            if (!w) continue;
            int x = 0, y = 0, width = 0, height = 0;
            gtk_window_get_position(w, &x, &y);
            gtk_window_get_size(w, &width, &height);
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
            int rx = 0, ry = 0;
            if (gdk) gdk_window_get_root_origin(gdk, &rx, &ry);
            list.push_back({{"label", l},
                            {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))},
                            {"title", gtk_window_get_title(w) ? gtk_window_get_title(w) : ""},
                            {"x", x}, {"y", y}, {"width", width}, {"height", height},
                            {"decorated", static_cast<bool>(gtk_window_get_decorated(w))},
                            {"resizable", static_cast<bool>(gtk_window_get_resizable(w))},
                            {"xid", gdk ? static_cast<long>(gdk_x11_window_get_xid(gdk)) : 0},
                            {"uri", shell.web_view(l) && webkit_web_view_get_uri(shell.web_view(l))
                                        ? webkit_web_view_get_uri(shell.web_view(l)) : ""}});
        }
        write_reply(c, {{"ok", true}, {"value", list}});
    } else if (op == "js") {
        WebKitWebView* view = shell.web_view(label);
        if (!view) return write_reply(c, fail("no window " + label));
        auto* keep = new std::shared_ptr<Connection>(c);
        webkit_web_view_call_async_javascript_function(
            view, request.value("body", "").c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Connection>> conn(static_cast<std::shared_ptr<Connection>*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    write_reply(*conn, fail(error ? error->message : "script failed"));
                    if (error) g_error_free(error);
                    return;
                }
                Json out;
                if (!jsc_value_is_undefined(value)) {
                    char* json = jsc_value_to_json(value, 0);
                    out = json ? Json::parse(json, nullptr, false) : Json();
                    g_free(json);
                }
                g_object_unref(value);
                write_reply(*conn, {{"ok", true}, {"value", out}});
            },
            keep);
    } else if (op == "snapshot") {
        WebKitWebView* view = shell.web_view(label);
        if (!view) return write_reply(c, fail("no window " + label));
        struct Job {
            std::shared_ptr<Connection> c;
            std::string path;
        };
        auto* job = new Job{c, request.value("path", "")};
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Job> job(static_cast<Job*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!surface) {
                    write_reply(job->c, fail(error ? error->message : "snapshot failed"));
                    if (error) g_error_free(error);
                    return;
                }
                cairo_surface_write_to_png(surface, job->path.c_str());
                cairo_surface_destroy(surface);
                write_reply(job->c, {{"ok", true}, {"value", job->path}});
            },
            job);
    } else if (op == "tray") {
        // Answer first: "Quit" ends the process at once.
        write_reply(c, {{"ok", true}, {"value", nullptr}});
        activate_tray_item(request.value("id", ""));
    } else if (op == "tray_items") {
        Json items = Json::array();
        for (auto& [id, shown] : tray_items_shown()) items.push_back({{"id", id}, {"shown", shown}});
        write_reply(c, {{"ok", true}, {"value", items}});
    } else if (op == "close") {
        GtkWindow* w = shell.gtk_window(label);
        if (!w) return write_reply(c, fail("no window " + label));
        write_reply(c, {{"ok", true}, {"value", nullptr}});
        gtk_window_close(w);  // as the close button does
    } else if (op == "minimize") {
        GtkWindow* w = shell.gtk_window(label);
        if (!w) return write_reply(c, fail("no window " + label));
        gtk_window_iconify(w);
        write_reply(c, {{"ok", true}, {"value", nullptr}});
    } else if (op == "command_log") {
        std::lock_guard lock(command_log_mutex);
        write_reply(c, {{"ok", true}, {"value", command_log}});
        if (request.value("clear", false)) command_log = Json::array();
    } else if (op == "command") {
        Json args = request.contains("args") ? request["args"] : Json::object();
        auto keep = c;
        app_handles->commands.dispatch(request.value("name", ""), args, [keep](Result<Json> r) {
            app_handles->main.post([keep, r = std::move(r)] {
                if (r) write_reply(keep, {{"ok", true}, {"value", r.value()}});
                else write_reply(keep, fail(r.error().message));
            });
        });
    } else {
        write_reply(c, fail("unknown op " + op));
    }
}

void read_next(std::shared_ptr<Connection> c) {
    auto* keep = new std::shared_ptr<Connection>(std::move(c));
    g_data_input_stream_read_line_async(
        (*keep)->input, G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Connection>> conn(static_cast<std::shared_ptr<Connection>*>(data));
            gsize length = 0;
            char* line = g_data_input_stream_read_line_finish((*conn)->input, result, &length, nullptr);
            if (!line) {
                g_object_unref((*conn)->input);
                g_object_unref((*conn)->connection);
                return;
            }
            Json request = Json::parse(line, nullptr, false);
            g_free(line);
            if (request.is_discarded()) write_reply(*conn, fail("bad json"));
            else handle(*conn, request);
            read_next(*conn);
        },
        keep);
}

}  // namespace

void install_test_control(AppHandles& app) {
    const char* path = std::getenv("QUILLBOX_TEST_SOCKET");
    if (!path || !*path) return;
    app_handles = new AppHandles(app);
    // The harness drives GTK windows: it runs only on the Linux desktop.
    auto* desktop = dynamic_cast<platform::LinuxDesktop*>(&app.desktop);
    gtk_shell = desktop ? desktop->shell() : nullptr;
    if (!gtk_shell) {
        std::fprintf(stderr, "test control: no GTK window shell\n");
        std::_Exit(1);
    }
    app.commands.set_observer([](const std::string& name, const Json& args) {
        std::lock_guard lock(command_log_mutex);
        command_log.push_back({{"name", name}, {"args", args}, {"at", g_get_monotonic_time() / 1000.0}});
    });
    unlink(path);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        g_printerr("test control: %s\n", error->message);
        g_error_free(error);
        return;
    }
    g_object_unref(address);
    g_signal_connect(service, "incoming",
                     to_callback(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer) -> gboolean {
                         auto c = std::make_shared<Connection>();
                         c->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
                         c->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
                         c->output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                         read_next(c);
                         return TRUE;
                     }),
                     nullptr);
    g_socket_service_start(service);
}

}  // namespace quillbox::test
