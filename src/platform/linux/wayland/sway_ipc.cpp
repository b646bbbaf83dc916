#include "platform/linux/wayland/sway_ipc.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillbox::wl {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetTree = 4;
constexpr int kAnswerBoundMs = 500;
constexpr std::size_t kMaxAnswer = 16u << 20;

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAnswerBoundMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A window's app id; XWayland windows have none, their X11 class stands in
// (as foreign-toplevel reports it).
std::string id_of(const nlohmann::json& node) {
    auto id = node.find("app_id");
    if (id != node.end() && id->is_string()) return *id;
    auto props = node.find("window_properties");
    if (props != node.end() && props->is_object()) {
        auto cls = props->find("class");
        if (cls != props->end() && cls->is_string()) return *cls;
    }
    return {};
}

// Walks the tree; the first focused match wins, else the first match.
void search(const nlohmann::json& node, const std::string& app_id, long& first, long& focused) {
    if (!node.is_object()) return;
    auto pid = node.find("pid");
    if (id_of(node) == app_id && !app_id.empty() && pid != node.end() && pid->is_number_integer()) {
        const long p = pid->get<long>();
        if (first == 0) first = p;
        auto f = node.find("focused");
        if (focused == 0 && f != node.end() && f->is_boolean() && f->get<bool>()) focused = p;
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        for (const auto& child : *children) search(child, app_id, first, focused);
    }
}

}  // namespace

long pid_in_tree(const std::string& tree_json, const std::string& app_id) {
    const nlohmann::json tree = nlohmann::json::parse(tree_json, nullptr, false, true);
    if (tree.is_discarded()) return 0;
    long first = 0, focused = 0;
    search(tree, app_id, first, focused);
    return focused ? focused : first;
}

namespace {

// One request and its answer on a fresh connection; nullopt when the socket
// does not answer.
std::optional<std::string> ask(const std::string& socket_path, std::uint32_t type, const std::string& payload) {
    sockaddr_un addr{};
    if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path) return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size());
    std::optional<std::string> answer;
    char header[sizeof kMagic + 8];
    std::memcpy(header, kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(header + sizeof kMagic, &length, 4);
    std::memcpy(header + sizeof kMagic + 4, &type, 4);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write_all(fd, header, sizeof header) &&
        write_all(fd, payload.data(), payload.size()) && read_all(fd, header, sizeof header) &&
        std::memcmp(header, kMagic, sizeof kMagic) == 0) {
        std::uint32_t size = 0;
        std::memcpy(&size, header + sizeof kMagic, 4);
        std::string body(size, '\0');
        if (size <= kMaxAnswer && read_all(fd, body.data(), size)) answer = std::move(body);
    }
    ::close(fd);
    return answer;
}

}  // namespace

long sway_pid_of(const std::string& socket_path, const std::string& app_id) {
    auto tree = ask(socket_path, kGetTree, "");
    return tree ? pid_in_tree(*tree, app_id) : 0;
}

bool sway_command(const std::string& socket_path, const std::string& command) {
    auto answer = ask(socket_path, kRunCommand, command);
    if (!answer) return false;
    // One result per command: [{"success": true}, ...].
    const nlohmann::json results = nlohmann::json::parse(*answer, nullptr, false);
    if (!results.is_array() || results.empty()) return false;
    for (const auto& r : results)
        if (!r.is_object() || !r.value("success", false)) return false;
    return true;
}

}  // namespace quillbox::wl
