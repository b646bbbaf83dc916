#include "platform/linux/kwin/kwin_toplevels.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "automation/terminals.h"
#include "platform/linux/kwin/kwin_script.h"
#include "shell/identity.h"

namespace quillbox::kwin {
namespace {

constexpr const char* kObjectPath = QUILLBOX_APP_PATH "/ActiveWindow";
constexpr const char* kInterface = QUILLBOX_APP_ID ".ActiveWindow";
constexpr const char* kXml =
    "<node><interface name='" QUILLBOX_APP_ID ".ActiveWindow'>"
    "<method name='Changed'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";
constexpr auto kCallBound = std::chrono::seconds(5);

}  // namespace

std::string KWinToplevels::watch_script(const std::string& service, const std::string& object_path) {
    // KWin 5 names windows "clients", KWin 6 "windows".
    return "var target = [" + js_quoted(service) + ", " + js_quoted(object_path) + ", " + js_quoted(kInterface) +
           ", \"Changed\"];\n"
           "function report(w) {\n"
           "    if (!w) { callDBus(target[0], target[1], target[2], target[3], \"\", \"\", 0, \"\"); return; }\n"
           "    callDBus(target[0], target[1], target[2], target[3], String(w.resourceClass), String(w.caption),\n"
           "             Number(w.pid) || 0, String(w.internalId));\n"
           "}\n"
           "if (workspace.windowActivated) workspace.windowActivated.connect(report);\n"
           "else workspace.clientActivated.connect(report);\n"
           "report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);\n";
}

KWinToplevels::KWinToplevels(Connect connect) {
    starter_ = std::thread([this, connect = std::move(connect)] {
        Result<void> outcome = start(connect);
        std::lock_guard lock(mutex_);
        started_ = std::move(outcome);
        cv_.notify_all();
    });
}

Result<void> KWinToplevels::start(Connect connect) {
    auto bus = connect();
    if (!bus) return bus.error();
    bus_ = std::move(bus).value();
    auto owner = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                            g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(s)"), kCallBound);
    if (!owner) return make_error("KWin is not on the session bus");
    const gchar* unique = nullptr;
    g_variant_get(owner.value().get(), "(&s)", &unique);
    kwin_owner_ = unique;

    auto exported = bus_->export_object(kObjectPath, kXml, [this](const std::string& sender, const std::string&,
                                                                  GVariant* params) { return on_report(sender, params); });
    if (!exported) return exported.error();
    object_ = exported.value();

    script_name_ = "quillbox-active-window-" + std::to_string(getpid());
    auto loaded = load_script(script_name_, watch_script(bus_->unique_name(), kObjectPath));
    if (!loaded) {
        script_name_.clear();
        return loaded.error();
    }
    // The script reports the window active now as it starts.
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kCallBound, [&] { return active_.has_value(); }))
        return make_error("the KWin script did not report the active window");
    return {};
}

Result<void> KWinToplevels::wait_ready(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, bound, [&] { return started_.has_value(); }))
        return make_error("the KWin script is not running yet", ErrorKind::timeout);
    return *started_;
}

KWinToplevels::~KWinToplevels() {
    if (starter_.joinable()) starter_.join();
    if (!script_name_.empty()) unload_script(script_name_);
    if (object_) bus_->unexport(object_);
}

Result<void> KWinToplevels::load_script(const std::string& name, const std::string& text) {
    return kwin::load_script(*bus_, name, text, kCallBound);
}

void KWinToplevels::unload_script(const std::string& name) { kwin::unload_script(*bus_, name, kCallBound); }

std::uint64_t KWinToplevels::handle_for(const std::string& internal_id) {
    for (const auto& [handle, w] : seen_)
        if (w.internal_id == internal_id) return handle;
    return 0;
}

GVariant* KWinToplevels::on_report(const std::string& sender, GVariant* params) {
    if (sender != kwin_owner_ || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssis)"))) return nullptr;
    const gchar* cls = nullptr;
    const gchar* caption = nullptr;
    gint32 pid = 0;
    const gchar* id = nullptr;
    g_variant_get(params, "(&s&si&s)", &cls, &caption, &pid, &id);
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        Window w{cls, caption, pid, id};
        if (!w.internal_id.empty()) {
            std::uint64_t handle = handle_for(w.internal_id);
            seen_[handle ? handle : next_handle_++] = w;
        }
        active_ = std::move(w);
        changed = changed_;
    }
    cv_.notify_all();
    if (changed) changed();
    return nullptr;
}

automation::FrontmostOutcome KWinToplevels::frontmost() {
    automation::FrontmostOutcome out;
    if (auto ready = wait_ready(kCallBound); !ready) {
        out.status = automation::StepOutcome::failed(ready.error().message);
        return out;
    }
    std::lock_guard lock(mutex_);
    if (!active_ || active_->internal_id.empty()) {
        out.status = automation::StepOutcome::failed("no active window");
        return out;
    }
    // KWin hands out any text; the core wants valid UTF-8.
    GCharsHolder name(g_utf8_make_valid(active_->resource_class.c_str(), -1));
    out.app.name = name.get();
    out.app.window = handle_for(active_->internal_id);
    out.app.terminal = automation::is_terminal_name(active_->resource_class);
    return out;
}

long KWinToplevels::pid_of(const automation::AppRef& app) {
    std::lock_guard lock(mutex_);
    auto it = seen_.find(app.window);
    return it == seen_.end() ? 0 : it->second.pid;
}

bool KWinToplevels::watch(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
    return true;
}

automation::FrontmostOutcome KWinToplevels::find(const std::optional<automation::AppRef>& target) {
    if (!target) return frontmost();
    std::lock_guard lock(mutex_);
    auto it = seen_.find(target->window);
    if (it == seen_.end() || it->second.resource_class != target->name)
        return {automation::StepOutcome::failed("no window of " + target->name + " is known"), {}};
    return {automation::StepOutcome::ok(),
            automation::AppRef{target->name, target->window, automation::is_terminal_name(it->second.resource_class)}};
}

automation::StepOutcome KWinToplevels::activate(const automation::AppRef& app, automation::FocusBound bound) {
    if (auto ready = wait_ready(kCallBound); !ready) return automation::StepOutcome::failed(ready.error().message);
    std::string internal_id;
    {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(app.window);
        if (it == seen_.end() || it->second.resource_class != app.name)
            return automation::StepOutcome::failed("no window of " + app.name + " is known");
        if (active_ && active_->internal_id == it->second.internal_id) return automation::StepOutcome::ok();
        internal_id = it->second.internal_id;
    }
    const std::string name = script_name_ + "-activate";
    const std::string text =
        "var id = " + js_quoted(internal_id) + ";\n"
        "var list = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
        "for (var i = 0; i < list.length; ++i) {\n"
        "    if (String(list[i].internalId) != id) continue;\n"
        "    if (workspace.windowList) workspace.activeWindow = list[i]; else workspace.activeClient = list[i];\n"
        "}\n";
    auto loaded = load_script(name, text);
    std::unique_lock lock(mutex_);
    const bool active =
        loaded && cv_.wait_for(lock, bound.wait, [&] { return active_ && active_->internal_id == internal_id; });
    lock.unlock();
    unload_script(name);
    if (!loaded) return automation::StepOutcome::failed(loaded.error().message);
    if (!active) return automation::StepOutcome::failed(app.name + " did not become active");
    return automation::StepOutcome::ok();
}

}  // namespace quillbox::kwin
