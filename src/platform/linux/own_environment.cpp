#include "platform/linux/own_environment.h"

#include <glib.h>

#include <mutex>

namespace quillbox::platform {
namespace {

std::mutex names_mutex;
std::vector<std::string>& names() {
    static std::vector<std::string> set;
    return set;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
    if (g_getenv(name)) return;
    g_setenv(name, value, TRUE);
    std::lock_guard lock(names_mutex);
    names().emplace_back(name);
}

std::vector<std::string> own_variables() {
    std::lock_guard lock(names_mutex);
    return names();
}

}  // namespace quillbox::platform
