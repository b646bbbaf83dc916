#include "platform/linux/portal/app_identity.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/linux/holders.h"

namespace quillbox::portal {
namespace {

// The unit a cgroup line's path ends in.
std::string unit_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Unit names escape '-' and other bytes as \xNN.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string read_file(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string app_id_from_cgroup(const std::string& cgroup) {
    // The unified hierarchy's line, else the systemd one of cgroup v1.
    std::string unified, systemd;
    std::istringstream lines(cgroup);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0::", 0) == 0) unified = line.substr(3);
        else if (const auto at = line.find(":name=systemd:"); at != std::string::npos) systemd = line.substr(at + 14);
    }
    const std::string unit = unit_of(!unified.empty() && unified != "/" ? unified : systemd);
    // As the portal reads them: app[-<launcher>]-<id>-<random>.scope, app[-<launcher>]-<id>[@<random>].service.
    static const std::regex scope(R"(^app-(?:[[:alnum:]]+-)?(.+?)(?:-[[:alnum:]]*)(?:\.scope|\.service)$)");
    static const std::regex service(R"(^app-(?:[[:alnum:]]+-)?(.+?)(?:@[[:alnum:]]*)?(?:\.scope|\.service)$)");
    std::smatch m;
    if (std::regex_match(unit, m, scope) || std::regex_match(unit, m, service)) return unescape(m[1].str());
    return "";
}

AppScope ensure_app_scope(const std::string& app_id) {
    if (app_id_from_cgroup(read_file("/proc/self/cgroup")) == app_id) return AppScope::Named;
    GErrorHolder err;
    GObjectHolder<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    if (!bus) return AppScope::Unnamed;
    const std::string unit = "app-" + app_id + "-" + std::to_string(getpid()) + ".scope";
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a(sv)"));
    const guint32 pid = static_cast<guint32>(getpid());
    g_variant_builder_add(&props, "(sv)", "PIDs",
                          g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, &pid, 1, sizeof(guint32)));
    g_variant_builder_add(&props, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
    GVariantHolder job(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
        "StartTransientUnit", g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &props, nullptr),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, err.out()));
    if (!job) return AppScope::Unnamed;
    // The move is done by the time the job runs; the cgroup file says when.
    for (int i = 0; i < 100; ++i) {
        if (app_id_from_cgroup(read_file("/proc/self/cgroup")) == app_id) return AppScope::Moved;
        g_usleep(20000);
    }
    return AppScope::Unnamed;
}

}  // namespace quillbox::portal
