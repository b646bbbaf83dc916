// `quillbox`, the command people and desktop bindings run. An action for the
// running instance (`quillbox --translate` bound to a key on a desktop that
// lets no application take keys) goes straight to it over the session bus,
// without loading the toolkit and the web view: that costs a D-Bus round trip
// instead of a process start of ~100 ms at every press. Anything else, or
// when no instance runs, starts the app itself in this process.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/holders.h"
#include "shell/identity.h"
#include "shell/launch_actions.h"

namespace {

using quillbox::GErrorHolder;
using quillbox::GObjectHolder;
using quillbox::GVariantHolder;
using quillbox::identity::kIdentifier;
using quillbox::identity::kObjectPath;
constexpr int kCallTimeoutMs = 3000;

struct LoneAction {
    const char* name = nullptr;  // the application's action on the bus
    std::string parameter;       // a named action's name; none for the others
    bool named = false;
};

// The action when the arguments are exactly one action flag (or `--action
// NAME`); no name otherwise.
LoneAction lone_action(int argc, char** argv) {
    const std::string flag = std::string("--") + quillbox::kNamedAction;
    if (argc == 3 && argv[1] == flag && *argv[2]) return {quillbox::kNamedAction, argv[2], true};
    if (argc != 2) return {};
    const std::string arg = argv[1];
    if (arg.rfind(flag + "=", 0) == 0 && arg.size() > flag.size() + 1)
        return {quillbox::kNamedAction, arg.substr(flag.size() + 1), true};
    for (const auto& action : quillbox::kLaunchActions) {
        if (std::string("--") + action.name == arg) return {action.name, {}, false};
    }
    return {};
}

// The action's parameter as org.gtk.Actions takes it: none, or the name.
GVariant* parameter_of(const LoneAction& action) {
    if (!action.named) return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
    GVariant* name = g_variant_new_variant(g_variant_new_string(action.parameter.c_str()));
    return g_variant_new_array(G_VARIANT_TYPE_VARIANT, &name, 1);
}

// True when a running instance took the action.
bool hand_to_running(const LoneAction& action) {
    GErrorHolder error;
    GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return false;
    // The application's own action interface; nobody owning the name answers at once.
    GVariantHolder reply(g_dbus_connection_call_sync(
        bus.get(), kIdentifier, kObjectPath, "org.gtk.Actions", "Activate",
        g_variant_new("(s@av@a{sv})", action.name, parameter_of(action),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, error.out()));
    const bool taken = static_cast<bool>(reply);
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    return taken;
}

// The app beside this launcher (a build tree), else where the package puts it.
std::string app_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        self[n] = '\0';
        dir = std::string(self, n);
        dir = dir.substr(0, dir.rfind('/'));
    }
    const std::string beside = dir + "/quillbox-app";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return dir + "/" QUILLBOX_APP_FROM_BINDIR;
}

}  // namespace

int main(int argc, char** argv) {
    // A name that is not valid UTF-8 cannot travel on the bus: the app itself says so.
    if (const LoneAction action = lone_action(argc, argv);
        action.name && g_utf8_validate(action.parameter.c_str(), -1, nullptr) && hand_to_running(action))
        return 0;
    const std::string app = app_path();
    execv(app.c_str(), argv);
    std::fprintf(stderr, "quillbox: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
