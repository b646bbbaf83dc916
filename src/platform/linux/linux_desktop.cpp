#include "platform/linux/linux_desktop.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/app_instance.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/backend_factory.h"
#include "platform/linux/gnome/extension_install.h"
#include "platform/linux/gnome/shell_helper.h"
#include "platform/linux/portal/portal_probe.h"
#include "platform/linux/gcallback.h"
#include "platform/linux/holders.h"
#include "platform/linux/icons.h"
#include "platform/linux/own_environment.h"
#include "platform/linux/session.h"
#include "platform/linux/speech_espeak.h"
#include "shell/identity.h"
#include "shell/launch_actions.h"
#include "tray/tray_menu.h"

namespace quillbox::platform {
namespace {

// Bound of the clipboard manager's answer on exit (GTK's own is 10 s).
constexpr guint kClipboardStoreMs = 2000;

LinuxDesktop* running_desktop = nullptr;

void add_actions(GtkApplication* app) {
    // What a launch may ask of the running instance (`quillbox --translate`).
    for (const auto& launch : kLaunchActions) {
        GSimpleAction* action = g_simple_action_new(launch.name, nullptr);
        g_signal_connect(action, "activate", to_callback(+[](GSimpleAction* a, GVariant*, gpointer) {
                             if (running_desktop) running_desktop->dispatch_action(g_action_get_name(G_ACTION(a)));
                         }),
                         nullptr);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
    }
    // `quillbox --action NAME`: the name is the parameter.
    GSimpleAction* named = g_simple_action_new(kNamedAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(named, "activate", to_callback(+[](GSimpleAction*, GVariant* parameter, gpointer) {
                         if (running_desktop && parameter)
                             running_desktop->dispatch_action(named_action_text(g_variant_get_string(parameter, nullptr)));
                     }),
                     nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(named));
    g_object_unref(named);
    // A plain launch of a second copy.
    g_signal_connect(app, "activate", to_callback(+[](GApplication*, gpointer) {
                         if (running_desktop) running_desktop->dispatch_action("");
                     }),
                     nullptr);
}

}  // namespace

namespace {

// The environment, then what the compositor and (in a Wayland session) the
// desktop portal offer: what the factory decides from.
Session detect_session() {
    Session session = Session::from_environment();
    if (session.is_wayland()) {
        portal::probe_desktop_bus(session);
        // A shortcuts portal that refuses sessions must not be chosen; asked
        // only where it would be (an extension of another version is not used).
        if (session.gnome_helper_version != gnome::kHelperVersion) portal::probe_shortcuts_session(session);
    }
    return session;
}

}  // namespace

std::string diagnose_session() {
    const Session session = detect_session();
    const BackendReport report = choose_backends(session);
    std::string out = "Session: " + session.describe() + "\n\n" + report.table();
    if (const std::string limits = report.summary(); !limits.empty()) out += "\n" + limits + "\n";
    for (const std::string& note : backend_notes(report)) out += "\n" + note + "\n";
    if (!report.startable()) out += "\nThe app cannot start in this session.\n";
    return out;
}

Result<std::unique_ptr<Desktop>> start_desktop(int argc, char** argv, const std::string& action) {
    // Read by libraries loaded later (WebKit's at its first object): set here, first.
    // The pages run little script, which the interpreter keeps up with; without
    // the JIT the web process (which inherits our environment) holds about 12 MiB less.
    set_own_variable("JSC_useJIT", "0");
    // The views never use the GPU (see page_settings), but WebKit's check for
    // GPU buffers would load the GL driver (and LLVM) into this process: close
    // to 200 ms of the first view's making and about 6 MiB.
    set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Tesseract reads with OpenMP threads that spin while they wait for each
    // other; on a busy machine that doubles a screen area's read (0.5 s against
    // 1.0 s for 600 × 200 px, two cores, load 3). OpenMP takes its limit when
    // it is loaded, with Tesseract at the first read.
    set_own_variable("OMP_THREAD_LIMIT", "1");
    const Session session = detect_session();
    BackendReport report = choose_backends(session);
    // GDK on the server the factory chose: never the other one behind our back.
    const bool on_wayland = report.of(Role::WindowShell).backend == backend::kGtkWayland;
    gdk_set_allowed_backends(on_wayland ? "wayland" : "x11");
    g_set_prgname(identity::kPackageName);
    g_set_application_name(identity::kProductName);
    // The launch arguments were read by the caller; GTK sees none.
    int gtk_argc = 1;
    char** gtk_argv = argv;
    (void)argc;
    if (!report.of(Role::WindowShell).served()) {
        return make_error("no display to open windows on: " + report.of(Role::WindowShell).missing);
    }
    if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
        if (on_wayland) {
            return make_error("cannot open the Wayland display " + session.wayland_display +
                              " (is WAYLAND_DISPLAY set to a running compositor?)");
        }
        return make_error("cannot open the X11 display " + session.display + " (is DISPLAY set to a running X server?)");
    }

    // One instance per session: the first launch owns the application's name
    // on the session bus; later launches hand it their request and end.
    // (Without a session bus every launch is its own instance.)
    GObjectHolder<GtkApplication> app(new_app_instance(identity::kIdentifier, G_APPLICATION_DEFAULT_FLAGS));
    add_actions(app.get());
    GErrorHolder error;
    if (!g_application_register(G_APPLICATION(app.get()), nullptr, error.out())) {
        return make_error(std::string("cannot register the application on the session bus: ") +
                          (error ? error->message : "unknown error"));
    }
    if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
        std::string name;
        if (action.empty()) g_application_activate(G_APPLICATION(app.get()));
        else if (parse_named_action(action, name))
            g_action_group_activate_action(G_ACTION_GROUP(app.get()), kNamedAction, g_variant_new_string(name.c_str()));
        else g_action_group_activate_action(G_ACTION_GROUP(app.get()), action.c_str(), nullptr);
        // The request is only queued: send it before this process ends.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app.get())))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        // Kept: a registered application warns when freed, and the process ends now.
        app.release();
        return std::unique_ptr<Desktop>();
    }

    if (!report.startable()) return make_error("this desktop session lacks what the app needs:\n" + report.table());
    // Said once, where someone starting the app from a terminal sees it; the
    // settings window's status bar says it too.
    if (const std::string limits = report.summary(); !limits.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", identity::kProductName, limits.c_str(), report.table().c_str());
    }
    return std::unique_ptr<Desktop>(std::make_unique<LinuxDesktop>(std::move(report), app.release()));
}

LinuxDesktop::LinuxDesktop(BackendReport report, GtkApplication* app) : report_(std::move(report)), app_(app) {
    running_desktop = this;
    // The settings window is dark: its drop-down lists and other GTK-drawn
    // parts follow. The popup's page draws its own light design.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    tray_.start();
}

void LinuxDesktop::dispatch_action(const std::string& action) {
    if (action_handler_) action_handler_(action);
}

void LinuxDesktop::on_remote_action(std::function<void(const std::string&)> handler) {
    action_handler_ = std::move(handler);
}

ServiceSet LinuxDesktop::make_services() { return platform::make_services(report_, main_); }

std::unique_ptr<DesktopAutomation> LinuxDesktop::make_automation() { return platform::make_automation(report_); }

std::unique_ptr<SoundCues> LinuxDesktop::make_sound_cues() { return platform::make_sound_cues(); }

std::shared_ptr<ScreenText> LinuxDesktop::make_screen_text() { return platform::make_screen_text(report_); }

std::shared_ptr<Speech> LinuxDesktop::make_speech() { return speech::make_speech(); }

Result<WindowService*> LinuxDesktop::make_window_shell(Bridge& bridge, EventBus& bus, PageOptions options) {
    GdkPixbuf* window_icon = load_icon("32x32.png");
    if (!window_icon) return make_error("the default window icon (icons/32x32.png) is missing");
    gtk_window_set_default_icon(window_icon);

    ShellOptions shell_options;
    shell_options.page_base = std::move(options.page_base);
    shell_options.open_external = std::move(options.open_external);
    shell_options.hide_on_close = std::move(options.hide_on_close);
    shell_options.on_hidden = std::move(options.on_hidden);
    shell_options.on_destroyed = std::move(options.on_destroyed);
    shell_options.on_last_window_closed = [] { gtk_main_quit(); };
    shell_options.window_icon = window_icon;
    shell_options.application = app_;
    shell_ = std::make_unique<GtkShell>(main_, bridge, bus, std::move(shell_options));
    return static_cast<WindowService*>(shell_.get());
}

void LinuxDesktop::create_configured_status_item() { quillbox::create_configured_status_item(icon_file("icon.png")); }

Result<void> LinuxDesktop::create_menu_status_item(std::function<void(const std::string&)> on_choice) {
    return quillbox::create_menu_status_item(icon_file("32x32.png"), std::move(on_choice));
}

void LinuxDesktop::show_flow_running(bool running) {
    for (const auto& item : tray_menu_items())
        if (item.while_flow_runs) set_tray_item_visible(item.id, running);
}

void LinuxDesktop::before_exit() {
    // Text written in popup mode would go with this process: a clipboard
    // manager (CLIPBOARD_MANAGER on X11) takes a copy. GTK waits up to 10 s for
    // it; a timer ends the wait sooner.
    // Nothing is stored unless this process owns the clipboard.
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return;
    guint bound = g_timeout_add(kClipboardStoreMs, [](gpointer) -> gboolean {
        std::fflush(stderr);
        std::_Exit(0);
    }, nullptr);
    gtk_clipboard_store(clipboard);
    g_source_remove(bound);
}

void LinuxDesktop::run() { gtk_main(); }

Result<std::string> LinuxDesktop::turn_on_desktop_extension() {
    if (report_.advice.empty()) return make_error("this desktop needs no extension");
    return gnome::turn_on_extension();
}

}  // namespace quillbox::platform
