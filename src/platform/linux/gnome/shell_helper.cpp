#include "platform/linux/gnome/shell_helper.h"

#include "platform/linux/portal/shortcut_triggers.h"
#include "services/accelerator.h"

namespace quillbox::gnome {
namespace {

// Sending keys may wait for the user's modifiers (1.5 s) and the overview (1.5 s).
constexpr auto kKeysBound = std::chrono::seconds(5);
// The extension gives the user 120 s to drag.
constexpr auto kPickBound = std::chrono::seconds(125);

ShellWindow window_of(GVariant* answer) {
    ShellWindow w;
    GVariant* dict = nullptr;
    g_variant_get(answer, "(@a{sv})", &dict);
    guint64 id = 0;
    gint32 pid = 0;
    const gchar* text = nullptr;
    if (g_variant_lookup(dict, "id", "t", &id)) w.id = id;
    if (g_variant_lookup(dict, "pid", "i", &pid)) w.pid = pid;
    if (g_variant_lookup(dict, "wm_class", "&s", &text)) w.wm_class = text;
    if (g_variant_lookup(dict, "app_id", "&s", &text)) w.app_id = text;
    if (g_variant_lookup(dict, "title", "&s", &text)) w.title = text;
    if (g_variant_lookup(dict, "client", "&s", &text)) w.x11 = g_strcmp0(text, "x11") == 0;
    g_variant_unref(dict);
    return w;
}

}  // namespace

ShellHelper::ShellHelper(Connect connect) : connect_(std::move(connect)) {}

Result<std::shared_ptr<portal::PortalBus>> ShellHelper::bus() {
    std::lock_guard lock(mutex_);
    if (!bus_) {
        auto made = connect_();
        if (!made) return made.error();
        bus_ = std::move(made).value();
        // Handlers are looked up at delivery: set later, they still hear everything.
        // Only the shell's own signals count: any client on the session bus
        // could send one with the same path and interface (a fake shortcut press).
        activated_sub_ = bus_->subscribe(kHelperInterface, "Activated", kHelperPath, [this](GVariant* p) {
            if (!g_variant_is_of_type(p, G_VARIANT_TYPE("(u)"))) return;
            guint32 action = 0;
            g_variant_get(p, "(u)", &action);
            std::function<void(std::uint32_t)> handler;
            {
                std::lock_guard l(handlers_mutex_);
                handler = activated_;
            }
            if (handler) handler(action);
        }, kShellName);
        focus_sub_ = bus_->subscribe(kHelperInterface, "FocusChanged", kHelperPath, [this](GVariant*) {
            std::function<void()> handler;
            {
                std::lock_guard l(handlers_mutex_);
                handler = focus_changed_;
            }
            if (handler) handler();
        }, kShellName);
    }
    return bus_;
}

Result<GVariantHolder> ShellHelper::call(const char* method, GVariant* params, const GVariantType* reply,
                                         std::chrono::milliseconds bound) {
    auto b = bus();
    if (!b) {
        if (params) g_variant_unref(g_variant_ref_sink(params));
        return b.error();
    }
    bool subscribe = false;
    {
        std::lock_guard lock(mutex_);
        subscribe = !std::exchange(subscribed_, true);
    }
    // The extension sends its signals only to connections that asked.
    if (subscribe) {
        if (auto s = b.value()->call(kShellName, kHelperPath, kHelperInterface, "Subscribe", nullptr, nullptr, bound);
            !s) {
            std::lock_guard lock(mutex_);
            subscribed_ = false;
        }
    }
    return b.value()->call(kShellName, kHelperPath, kHelperInterface, method, params, reply, bound);
}

Result<std::uint32_t> ShellHelper::version() {
    auto b = bus();
    if (!b) return b.error();
    auto answer = b.value()->call(kShellName, kHelperPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kHelperInterface, "Version"), G_VARIANT_TYPE("(v)"),
                                  std::chrono::seconds(3));
    if (!answer) return answer.error();
    GVariant* inner = nullptr;
    g_variant_get(answer.value().get(), "(v)", &inner);
    std::uint32_t v = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
    g_variant_unref(inner);
    return v;
}

Result<std::uint32_t> ShellHelper::grab(const std::string& accelerator) {
    auto answer = call("GrabAccelerator", g_variant_new("(s)", accelerator.c_str()), G_VARIANT_TYPE("(u)"));
    if (!answer) return answer.error();
    guint32 action = 0;
    g_variant_get(answer.value().get(), "(u)", &action);
    return action;
}

Result<void> ShellHelper::ungrab(std::uint32_t action) {
    auto answer = call("UngrabAccelerator", g_variant_new("(u)", action), G_VARIANT_TYPE("(b)"));
    if (!answer) return answer.error();
    return {};
}

Result<void> ShellHelper::send_keys(const std::vector<std::vector<std::uint32_t>>& chords) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aau"));
    for (const auto& chord : chords) {
        GVariantBuilder codes;
        g_variant_builder_init(&codes, G_VARIANT_TYPE("au"));
        for (std::uint32_t code : chord) g_variant_builder_add(&codes, "u", code);
        g_variant_builder_add_value(&list, g_variant_builder_end(&codes));
    }
    auto answer = call("SendKeys", g_variant_new("(@aau)", g_variant_builder_end(&list)), nullptr, kKeysBound);
    if (!answer) return answer.error();
    return {};
}

Result<std::string> ShellHelper::selection_text(const char* which) {
    auto answer = call("GetSelection", g_variant_new("(s)", which), G_VARIANT_TYPE("(s)"));
    if (!answer) return answer.error();
    const gchar* text = nullptr;
    g_variant_get(answer.value().get(), "(&s)", &text);
    return std::string(text ? text : "");
}

Result<void> ShellHelper::set_selection_text(const char* which, const std::string& text) {
    auto answer = call("SetSelection", g_variant_new("(ss)", which, text.c_str()), nullptr);
    if (!answer) return answer.error();
    return {};
}

Result<SelectionState> ShellHelper::selection_state() {
    auto answer = call("SelectionState", nullptr, G_VARIANT_TYPE("(ttt)"));
    if (!answer) return answer.error();
    guint64 c = 0, p = 0, w = 0;
    g_variant_get(answer.value().get(), "(ttt)", &c, &p, &w);
    return SelectionState{c, p, w};
}

Result<ShellWindow> ShellHelper::focused_window() {
    auto answer = call("FocusedWindow", nullptr, G_VARIANT_TYPE("(a{sv})"));
    if (!answer) return answer.error();
    return window_of(answer.value().get());
}

Result<ShellWindow> ShellHelper::window(std::uint64_t id) {
    auto answer = call("WindowInfo", g_variant_new("(t)", static_cast<guint64>(id)), G_VARIANT_TYPE("(a{sv})"));
    if (!answer) return answer.error();
    return window_of(answer.value().get());
}

Result<bool> ShellHelper::activate(std::uint64_t id) {
    auto answer = call("ActivateWindow", g_variant_new("(t)", static_cast<guint64>(id)), G_VARIANT_TYPE("(b)"));
    if (!answer) return answer.error();
    gboolean focused = FALSE;
    g_variant_get(answer.value().get(), "(b)", &focused);
    return focused != FALSE;
}

Result<PickedArea> ShellHelper::pick_area(const std::string& png_path) {
    auto answer = call("PickArea", g_variant_new("(s)", png_path.c_str()), G_VARIANT_TYPE("((iiii)(ii))"), kPickBound);
    if (!answer) return answer.error();
    PickedArea a;
    g_variant_get(answer.value().get(), "((iiii)(ii))", &a.x, &a.y, &a.width, &a.height, &a.stage_width, &a.stage_height);
    return a;
}

void ShellHelper::on_activated(std::function<void(std::uint32_t)> handler) {
    std::lock_guard lock(handlers_mutex_);
    activated_ = std::move(handler);
}

void ShellHelper::on_focus_changed(std::function<void()> handler) {
    std::lock_guard lock(handlers_mutex_);
    focus_changed_ = std::move(handler);
}

Result<std::string> shell_accelerator(const std::string& accelerator) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    // The portal's trigger text has the same modifiers and key names.
    auto trigger = portal::portal_trigger(parsed.value());
    if (!trigger) return trigger.error();
    std::string rest = trigger.value();
    std::string out;
    const std::pair<const char*, const char*> mods[] = {
        {"CTRL+", "<Control>"}, {"ALT+", "<Alt>"}, {"SHIFT+", "<Shift>"}, {"LOGO+", "<Super>"}};
    for (const auto& [portal_name, shell_name] : mods) {
        if (rest.rfind(portal_name, 0) == 0) {
            out += shell_name;
            rest.erase(0, std::char_traits<char>::length(portal_name));
        }
    }
    return out + rest;
}

}  // namespace quillbox::gnome
