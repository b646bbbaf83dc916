#include "platform/linux/gtk_shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <functional>

#include "shell/identity.h"
#include "shell/page_assets.h"
#include "platform/linux/gcallback.h"
#include "platform/linux/wayland/overlay.h"
#include "platform/linux/holders.h"

namespace quillbox {

// ---------------------------------------------------------------------------
// The page in one web view, as the host's side of the bridge sees it.
class WebPage final : public PageEndpoint, public std::enable_shared_from_this<WebPage> {
public:
    WebPage(MainThread& main, GtkShell& shell, std::string label) : main_(main), shell_(shell), label_(std::move(label)) {}

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        alive_ = false;
        view_ = nullptr;
    }
    WebKitWebView* view() const { return view_; }
    GtkShell& shell() { return shell_; }
    // Whether a document was loaded before: a later load replaces it (main thread).
    bool replaces_document() {
        bool before = loaded_;
        loaded_ = true;
        return before;
    }

    void send(const Json& message) override {
        if (!alive_) return;
        std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::weak_ptr<WebPage> weak = shared_from_this();
        main_.post([weak, text = std::move(text)] {
            auto self = weak.lock();
            if (!self || !self->view_) return;
            // The message travels as an argument value, never as script text.
            GVariantDict dict;
            g_variant_dict_init(&dict, nullptr);
            g_variant_dict_insert(&dict, "m", "s", text.c_str());
            // WebKit only reads the arguments and never sinks them: the floating
            // reference is ours to take and drop, or each message stays in memory.
            GVariantHolder args(g_variant_ref_sink(g_variant_dict_end(&dict)));
            webkit_web_view_call_async_javascript_function(
                self->view_, "if (window.__quillbox) window.__quillbox.receive(m);", -1, args.get(), nullptr,
                nullptr, nullptr, nullptr, nullptr);
        });
    }
    std::string label() const override { return label_; }
    bool alive() const override { return alive_; }

private:
    MainThread& main_;
    GtkShell& shell_;
    std::string label_;
    WebKitWebView* view_ = nullptr;  // main thread only
    bool loaded_ = false;            // main thread only
    std::atomic_bool alive_{true};
};

namespace {

// Starts a window move from the page's title bar: a mousedown on an element
// marked data-drag-region that is not a control.
constexpr const char* kDragScript = R"JS(
(function () {
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !e.target || !e.target.closest) return;
    if (!e.target.closest('[data-drag-region]')) return;
    if (e.target.closest('button, input, select, textarea, a, [data-no-drag]')) return;
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillbox;
    if (h) h.postMessage(JSON.stringify({ kind: 'drag', name: 'start', args: {} }));
  }, true);
})();
)JS";

// The pages need nothing from outside the app: their HTTP goes through the
// host. Scripts, styles and pictures come from the app's own scheme (the
// style sheet's pictures are data: addresses); everything else is refused.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' quillbox:; style-src 'self' quillbox: 'unsafe-inline'; "
    "img-src 'self' quillbox: data:; font-src 'self' quillbox: data:; connect-src 'self' quillbox:; "
    "media-src 'none'; object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; "
    "form-action 'none'";

WebKitWebContext* page_context() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(
            ctx, "quillbox",
            [](WebKitURISchemeRequest* request, gpointer) {
                const char* raw_path = webkit_uri_scheme_request_get_path(request);
                std::string path = raw_path ? raw_path : "";
                while (!path.empty() && path.front() == '/') path.erase(0, 1);
                if (path.empty()) path = "index.html";
                auto asset = find_page_asset(path);
                if (!asset) {
                    GErrorHolder error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str()));
                    webkit_uri_scheme_request_finish_error(request, error.get());
                    return;
                }
                GObjectHolder<GInputStream> stream(
                    g_memory_input_stream_new_from_data(asset->data, asset->size, nullptr));
                GObjectHolder<WebKitURISchemeResponse> response(
                    webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->size)));
                webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
                SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
                webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
                webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
                webkit_uri_scheme_request_finish_with_response(request, response.get());
            },
            nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(security, "quillbox");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillbox");
        return ctx;
    }();
    return context;
}

WebKitSettings* page_settings() {
    static WebKitSettings* settings = [] {
        WebKitSettings* s = webkit_settings_new();
        // Software rendering without the compositor keeps each web process
        // about 100 MiB smaller; these pages need no GPU.
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras(s, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
        // The settings page runs the translation flows while its window is
        // hidden; throttled to about 1 Hz, its short waits would take seconds.
        Holder<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
        for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
                webkit_settings_set_feature_enabled(s, feature, FALSE);
        }
        return s;
    }();
    return settings;
}

// The request filter of every view: each load is blocked unless it is of the
// app's own scheme, a data: address (the style sheet's pictures) or, in a
// development build, the dev server's pages.
std::string filter_rules(const std::string& page_base) {
    std::vector<std::string> allowed = {"^quillbox:", "^data:"};
    if (page_base.rfind("quillbox:", 0) != 0) {
        std::string pattern = "^";
        for (char c : page_base) {
            if (std::strchr(".?*+[]()|\\^$", c)) pattern += '\\';
            pattern += c;
        }
        allowed.push_back(pattern);
    }
    Json rules = Json::array();
    rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}});
    for (const auto& prefix : allowed)
        rules.push_back({{"trigger", {{"url-filter", prefix}}}, {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

// A page's call waiting for its answer.
struct PendingReply {
    Holder<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    GObjectHolder<JSCContext> context;
};

std::string uri_of_navigation(WebKitPolicyDecision* decision) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    return uri ? uri : "";
}

}  // namespace

// ---------------------------------------------------------------------------

GtkShell::GtkShell(MainThread& main, Bridge& bridge, EventBus& bus, ShellOptions options)
    : main_(main), bridge_(bridge), bus_(bus), options_(std::move(options)) {
    prepare_filter();
}

GtkShell::~GtkShell() {
    if (filter_) webkit_user_content_filter_unref(filter_);
}

// The filter is compiled once and kept in the cache folder under a name that
// follows its rules; later starts load it. Views made before it is ready wait
// for it before they load their page.
void GtkShell::prepare_filter() {
    const std::string rules = filter_rules(options_.page_base);
    const std::string id = "pages-only-" + std::to_string(std::hash<std::string>{}(rules));
    GCharsHolder dir(g_build_filename(g_get_user_cache_dir(), identity::kIdentifier, "content-filters", nullptr));
    struct Job {
        GtkShell* shell;
        std::string id;
        std::string rules;
        GObjectHolder<WebKitUserContentFilterStore> store;
    };
    auto* job = new Job{this, id, rules, GObjectHolder<WebKitUserContentFilterStore>(webkit_user_content_filter_store_new(dir.get()))};
    webkit_user_content_filter_store_load(
        job->store.get(), id.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Job> job(static_cast<Job*>(data));
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_load_finish(job->store.get(), result, nullptr);
            if (filter) {
                job->shell->filter_ready(filter, "");
                return;
            }
            GBytesHolder source(g_bytes_new(job->rules.data(), job->rules.size()));
            Job* saving = job.release();
            webkit_user_content_filter_store_save(
                saving->store.get(), saving->id.c_str(), source.get(), nullptr,
                [](GObject*, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Job> job(static_cast<Job*>(data));
                    GErrorHolder error;
                    WebKitUserContentFilter* filter =
                        webkit_user_content_filter_store_save_finish(job->store.get(), result, error.out());
                    job->shell->filter_ready(filter, error ? error->message : "unknown error");
                },
                saving);
        },
        job);
}

void GtkShell::filter_ready(WebKitUserContentFilter* filter, const std::string& error) {
    filter_ = filter;
    filter_settled_ = true;
    // The content-security policy still holds; the pages load rather than
    // leave the app without windows.
    if (!filter)
        std::fprintf(stderr, "%s: the pages' request filter could not be made: %s\n", identity::kProductName,
                     error.c_str());
    auto waiting = std::move(waiting_loads_);
    for (auto& [label, uri] : waiting)
        if (Entry* entry = find(label)) load_page(entry->view, uri);
}

void GtkShell::load_page(WebKitWebView* view, const std::string& uri) {
    if (!filter_settled_) {
        for (auto& [label, entry] : windows_)
            if (entry.view == view) waiting_loads_.emplace_back(label, uri);
        return;
    }
    if (filter_) webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter_);
    webkit_web_view_load_uri(view, uri.c_str());
}

bool GtkShell::allowed_uri(const std::string& uri) const {
    return uri.rfind(options_.page_base, 0) == 0;
}

bool GtkShell::open_external(const std::string& uri) const {
    return options_.open_external ? options_.open_external(uri) : false;
}

GtkShell::Entry* GtkShell::find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

bool GtkShell::exists(const std::string& label) {
    std::lock_guard lock(labels_mutex_);
    return live_labels_.count(label) != 0;
}

std::vector<std::string> GtkShell::labels() {
    std::lock_guard lock(labels_mutex_);
    std::vector<std::string> out;
    for (auto& [label, _] : live_labels_) out.push_back(label);
    return out;
}

Result<void> GtkShell::create(const WindowSpec& spec) {
    return main_.call([&] { return create_on_main(spec); });
}

Result<void> GtkShell::create_on_main(const WindowSpec& spec) {
    if (find(spec.label)) return make_error("a window with label `" + spec.label + "` already exists");

    auto page = std::make_shared<WebPage>(main_, *this, spec.label);

    GObjectHolder<WebKitUserContentManager> content(webkit_user_content_manager_new());
    Holder<WebKitUserScript, webkit_user_script_unref> drag(webkit_user_script_new(
        kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), drag.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "quillbox", nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::quillbox",
                     to_callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* page = static_cast<WebPage*>(data);
                         GCharsHolder text(jsc_value_to_string(value));
                         auto* pending = new PendingReply{
                             decltype(PendingReply::reply)(webkit_script_message_reply_ref(reply)),
                             GObjectHolder<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))))};
                         page->shell().on_script_message(page, text ? text.get() : "", pending);
                         return TRUE;
                     }),
                     page.get());

    // All views share one web process: each new view is related to a live one.
    WebKitWebView* related = nullptr;
    for (auto& [label, entry] : windows_)
        if (entry.view) {
            related = entry.view;
            break;
        }
    WebKitWebView* view;
    if (related) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            content.get(), "settings", page_settings(), nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", page_context(),
                                            "user-content-manager", content.get(), "settings", page_settings(),
                                            nullptr));
    }

    g_signal_connect(view, "decide-policy",
                     to_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(data);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         std::string uri = uri_of_navigation(decision);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             shell->open_external(uri);
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         if (shell->allowed_uri(uri) || uri == "about:blank") return FALSE;
                         // Leaving the app's own pages is never allowed in these views.
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "create",
                     to_callback(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                         auto* shell = static_cast<GtkShell*>(data);
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (uri) shell->open_external(uri);
                         return nullptr;
                     }),
                     this);
    // A reload ends what the old document had asked for (a running flow's Escape).
    g_signal_connect(view, "load-changed", to_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* page = static_cast<WebPage*>(data);
                         if (event == WEBKIT_LOAD_STARTED && page->replaces_document())
                             page->shell().on_page_reset(page);
                     }),
                     page.get());
    // Pages have no context menu of their own; the web view's one would offer reload and inspect.
    g_signal_connect(view, "context-menu", to_callback(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult* hit, gpointer) -> gboolean {
                         return !webkit_hit_test_result_context_is_editable(hit) &&
                                !webkit_hit_test_result_context_is_selection(hit);
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (options_.application) gtk_window_set_application(GTK_WINDOW(window), options_.application);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), spec.width, spec.height);
    else if (spec.min_width > 0 || spec.min_height > 0)
        gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_width > 0 ? spec.min_width : -1,
                                    spec.min_height > 0 ? spec.min_height : -1);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    if (spec.all_workspaces) gtk_window_stick(GTK_WINDOW(window));
    if (!spec.decorations) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    if (options_.window_icon) gtk_window_set_icon(GTK_WINDOW(window), options_.window_icon);
    if (!spec.takes_focus && wl::make_overlay(GTK_WINDOW(window), spec.position)) {
        // Placed and kept above by the compositor's layer shell.
    } else if (spec.position) {
        gtk_window_move(GTK_WINDOW(window), spec.position->first, spec.position->second);
    } else if (spec.centered) {
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    }
    if (spec.floats) wl::float_when_shown(spec.title);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto* label_copy = g_strdup(spec.label.c_str());
    g_object_set_data_full(G_OBJECT(window), "quillbox-label", label_copy, g_free);
    g_signal_connect(window, "destroy", to_callback(+[](GtkWidget* w, gpointer data) {
                         auto* shell = static_cast<GtkShell*>(data);
                         shell->on_window_destroyed(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quillbox-label")));
                     }),
                     this);
    g_signal_connect(window, "delete-event", to_callback(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(data);
                         return shell->on_close_requested(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quillbox-label")));
                     }),
                     this);
    g_signal_connect(window, "hide", to_callback(+[](GtkWidget* w, gpointer data) {
                         auto* shell = static_cast<GtkShell*>(data);
                         shell->on_window_hidden(
                             static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quillbox-label")));
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     to_callback(+[](GtkWidget* w, GdkEventWindowState* event, gpointer data) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(data);
                         const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quillbox-label"));
                         if (auto* entry = shell->find(label ? label : ""))
                             entry->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                         return FALSE;
                     }),
                     this);

    page->attach(view);
    windows_[spec.label] = Entry{GTK_WINDOW(window), view, page, false, !spec.ahead, spec.blank_before_hide};
    {
        std::lock_guard lock(labels_mutex_);
        live_labels_[spec.label] = true;
    }
    bus_.attach(page);

    load_page(view, options_.page_base + "index.html" + spec.route);
    if (spec.visible) {
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    } else {
        // Created hidden: the page loads and runs; show() maps the window later.
        gtk_widget_show(GTK_WIDGET(view));
        gtk_widget_realize(window);
    }
    return {};
}

bool GtkShell::on_close_requested(const std::string& label) {
    if (!options_.hide_on_close || !options_.hide_on_close(label)) return false;
    if (Entry* e = find(label)) hide_entry(label, *e, [] {});
    return true;  // not destroyed
}

namespace {

// Blanks the page and resolves once a frame of it was drawn (the second
// animation frame starts after the first one was presented).
constexpr const char* kBlankScript =
    "document.documentElement.style.visibility = 'hidden';"
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
constexpr const char* kUnblankScript = "document.documentElement.style.visibility = '';";
// A page that does not draw (busy, or gone) keeps the window up no longer than this.
constexpr guint kBlankBoundMs = 250;

// A hide waiting for its blank frame: settled by the script's answer or by
// the bound, whichever comes first; the second frees it.
struct PendingHide {
    std::weak_ptr<void> shell_alive;
    GtkShell* shell;
    std::string label;
    unsigned generation;
    std::function<void()> hidden;
    bool settled = false;
};

void settle_hide(PendingHide* p) {
    if (p->settled) {
        delete p;
        return;
    }
    p->settled = true;
    if (p->shell_alive.expired()) return;
    p->shell->on_blanked(p->label, p->generation);
    p->hidden();
}

}  // namespace

void GtkShell::on_blanked(const std::string& label, unsigned generation) {
    Entry* e = find(label);
    if (e && e->hide_generation == generation) gtk_widget_hide(GTK_WIDGET(e->window));
}

void GtkShell::hide_entry(const std::string& label, Entry& e, std::function<void()> hidden) {
    const unsigned generation = ++e.hide_generation;
    if (!e.blank_before_hide || !e.view || !gtk_widget_get_mapped(GTK_WIDGET(e.window))) {
        gtk_widget_hide(GTK_WIDGET(e.window));
        hidden();
        return;
    }
    auto* pending = new PendingHide{alive_, this, label, generation, std::move(hidden)};
    webkit_web_view_call_async_javascript_function(
        e.view, kBlankScript, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
            settle_hide(static_cast<PendingHide*>(data));
        },
        pending);
    g_timeout_add(kBlankBoundMs, [](gpointer data) -> gboolean {
        settle_hide(static_cast<PendingHide*>(data));
        return G_SOURCE_REMOVE;
    }, pending);
}


void GtkShell::on_window_hidden(const std::string& label) {
    if (options_.on_hidden) options_.on_hidden(label);
}

void GtkShell::on_window_destroyed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second.page->detach();
    bus_.detach(it->second.page.get());
    windows_.erase(it);
    {
        std::lock_guard lock(labels_mutex_);
        live_labels_.erase(label);
    }
    if (options_.on_destroyed) options_.on_destroyed(label);
    // The last window, whichever it is, ends the app; one made ahead and never
    // shown does not count.
    bool counted = false;
    for (auto& [_, entry] : windows_) counted = counted || entry.counted;
    if (!counted && options_.on_last_window_closed) options_.on_last_window_closed();
}

void GtkShell::on_page_reset(WebPage* page) { bus_.page_reset(page); }

void GtkShell::on_script_message(WebPage* raw_page, const std::string& text, void* opaque) {
    auto* pending = static_cast<PendingReply*>(opaque);
    auto answer_on_main = [this, pending](std::string reply_text) {
        main_.post([pending, reply_text = std::move(reply_text)] {
            // Released here, on the main thread: WebKit's objects are not for workers.
            std::unique_ptr<PendingReply> owned(pending);
            GObjectHolder<JSCValue> value(jsc_value_new_string(owned->context.get(), reply_text.c_str()));
            webkit_script_message_reply_return_value(owned->reply.get(), value.get());
        });
    };

    Entry* entry = find(raw_page->label());
    if (!entry || entry->page.get() != raw_page || !raw_page->view()) {
        answer_on_main(Bridge::encode(make_error("Page is gone")));
        return;
    }
    // Only the app's own pages may talk to the host.
    const char* uri = webkit_web_view_get_uri(raw_page->view());
    if (!uri || !allowed_uri(uri)) {
        answer_on_main(Bridge::encode(make_error("Calls are accepted only from the app's own pages")));
        return;
    }

    auto call = Bridge::parse(text);
    if (!call) {
        answer_on_main(Bridge::encode(Result<Json>(call.error())));
        return;
    }
    if (call.value().kind == "drag") {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(entry->window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(entry->window, 1, x, y, GDK_CURRENT_TIME);
        answer_on_main(Bridge::encode(Json()));
        return;
    }
    bridge_.handle(std::move(call).value(), entry->page, std::move(answer_on_main));
}

template <class F>
Result<void> GtkShell::with_window(const std::string& label, F&& fn) {
    return main_.call([&]() -> Result<void> {
        Entry* entry = find(label);
        if (!entry) return make_error("window not found: " + label);
        return fn(*entry);
    });
}

Result<void> GtkShell::show(const std::string& label) {
    return with_window(label, [](Entry& e) -> Result<void> {
        e.counted = true;
        if (e.blank_before_hide) {
            ++e.hide_generation;  // a hide still waiting for its blank frame stays up
            webkit_web_view_call_async_javascript_function(e.view, kUnblankScript, -1, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr);
        }
        gtk_widget_show(GTK_WIDGET(e.window));
        return {};
    });
}

Result<void> GtkShell::hide(const std::string& label) {
    // The caller learns of the hide once the window is gone.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool gone = false;
    };
    auto done = std::make_shared<Done>();
    auto r = with_window(label, [&](Entry& e) -> Result<void> {
        hide_entry(label, e, [done] {
            std::lock_guard lock(done->mutex);
            done->gone = true;
            done->changed.notify_all();
        });
        return {};
    });
    if (!r || main_.is_main_thread()) return r;
    std::unique_lock lock(done->mutex);
    done->changed.wait_for(lock, std::chrono::milliseconds(kBlankBoundMs * 4), [&] { return done->gone; });
    return r;
}

Result<void> GtkShell::focus(const std::string& label) {
    return with_window(label, [](Entry& e) -> Result<void> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(e.window));
        guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(e.window, time);
        return {};
    });
}

Result<void> GtkShell::unminimize(const std::string& label) {
    return with_window(label, [](Entry& e) -> Result<void> {
        gtk_window_deiconify(e.window);
        return {};
    });
}

Result<void> GtkShell::move_physical(const std::string& label, int x, int y) {
    return with_window(label, [x, y](Entry& e) -> Result<void> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(e.window));
        if (scale < 1) scale = 1;
        // A window made centred (made ahead, then moved) stays where it was moved when shown again.
        gtk_window_set_position(e.window, GTK_WIN_POS_NONE);
        gtk_window_move(e.window, x / scale, y / scale);
        return {};
    });
}

Result<void> GtkShell::set_always_on_top(const std::string& label, bool on) {
    return with_window(label, [on](Entry& e) -> Result<void> {
        gtk_window_set_keep_above(e.window, on);
        return {};
    });
}

std::optional<WindowInfo> GtkShell::info(const std::string& label) {
    return main_.call([&]() -> std::optional<WindowInfo> {
        Entry* e = find(label);
        if (!e) return std::nullopt;
        WindowInfo i;
        i.label = label;
        i.visible = gtk_widget_get_visible(GTK_WIDGET(e->window));
        i.minimized = e->minimized;
        gtk_window_get_position(e->window, &i.x, &i.y);
        gtk_window_get_size(e->window, &i.width, &i.height);
        return i;
    });
}

GtkWindow* GtkShell::gtk_window(const std::string& label) {
    Entry* e = find(label);
    return e ? e->window : nullptr;
}

WebKitWebView* GtkShell::web_view(const std::string& label) {
    Entry* e = find(label);
    return e ? e->view : nullptr;
}

}  // namespace quillbox
