#include "platform/linux/kwin/kwin_cancel_key.h"

#include <glib.h>
#include <unistd.h>

#include "platform/linux/kwin/kwin_script.h"
#include "shell/identity.h"

namespace quillbox::kwin {
namespace {

constexpr const char* kObjectPath = QUILLBOX_APP_PATH "/CancelKey";
constexpr const char* kInterface = QUILLBOX_APP_ID ".CancelKey";
constexpr const char* kXml =
    "<node><interface name='" QUILLBOX_APP_ID ".CancelKey'><method name='Pressed'/></interface></node>";
constexpr auto kCallBound = std::chrono::seconds(3);

}  // namespace

std::string KWinCancelKey::script(const std::string& service, const std::string& object_path) {
    return std::string("registerShortcut(\"quillbox-cancel\", ") + js_quoted(std::string(identity::kProductName) +
                                                                          ": cancel the running translation") +
           ", \"Escape\", function() {\n"
           "    callDBus(" + js_quoted(service) + ", " + js_quoted(object_path) + ", " + js_quoted(kInterface) +
           ", \"Pressed\");\n"
           "});\n";
}

KWinCancelKey::KWinCancelKey(MainThread& main, std::shared_ptr<GlobalShortcuts> inner, Connect connect)
    : main_(main), inner_(std::move(inner)), connect_(std::move(connect)) {}

KWinCancelKey::~KWinCancelKey() {
    release_cancel_key();
    if (object_ && bus_) bus_->unexport(object_);
}

Result<void> KWinCancelKey::ensure_bus() {
    if (bus_) return {};
    auto bus = connect_();
    if (!bus) return bus.error();
    auto owner = bus.value()->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(s)"),
                                   kCallBound);
    if (!owner) return make_error("KWin is not on the session bus");
    const gchar* unique = nullptr;
    g_variant_get(owner.value().get(), "(&s)", &unique);
    auto exported = bus.value()->export_object(
        kObjectPath, kXml, [this](const std::string& sender, const std::string&, GVariant*) { return on_pressed(sender); });
    if (!exported) return exported.error();
    kwin_owner_ = unique;
    object_ = exported.value();
    bus_ = std::move(bus).value();
    return {};
}

Result<void> KWinCancelKey::hold_cancel_key(std::function<void()> pressed) {
    std::lock_guard lock(mutex_);
    pressed_ = std::move(pressed);
    if (!script_name_.empty()) return {};
    if (auto ready = ensure_bus(); !ready) return ready.error();
    const std::string name = "quillbox-cancel-" + std::to_string(getpid());
    if (auto loaded = load_script(*bus_, name, script(bus_->unique_name(), kObjectPath), kCallBound); !loaded)
        return make_error("KWin refused the script that takes Escape: " + loaded.error().message);
    script_name_ = name;
    return {};
}

void KWinCancelKey::release_cancel_key() {
    std::string name;
    {
        std::lock_guard lock(mutex_);
        pressed_ = nullptr;
        name = std::exchange(script_name_, "");
    }
    if (name.empty() || !bus_) return;
    // Unloaded, the script's shortcut goes: Escape reaches the windows again.
    unload_script(*bus_, name, kCallBound);
}

GVariant* KWinCancelKey::on_pressed(const std::string& sender) {
    std::function<void()> pressed;
    {
        std::lock_guard lock(mutex_);
        // Only KWin's own connection is believed.
        if (sender != kwin_owner_ || script_name_.empty()) return nullptr;
        pressed = pressed_;
    }
    if (pressed) main_.post(std::move(pressed));
    return nullptr;
}

}  // namespace quillbox::kwin
