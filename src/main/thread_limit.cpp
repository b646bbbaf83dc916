#include "main/thread_limit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillbox {

namespace {
// Marks the second start: the limit is ours, not the user's.
constexpr const char* kOwnLimit = "QUILLBOX_OWN_OMP_LIMIT";
}  // namespace

void start_with_one_omp_thread(char** argv) {
    if (std::getenv(kOwnLimit)) {
        // libgomp has read it by now: the programs the app starts (a browser,
        // a command of the user's) get the environment the user gave it.
        unsetenv(kOwnLimit);
        unsetenv("OMP_THREAD_LIMIT");
        return;
    }
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0 || setenv(kOwnLimit, "1", 1) != 0) return;
    execv("/proc/self/exe", argv);
    unsetenv(kOwnLimit);
    unsetenv("OMP_THREAD_LIMIT");
    std::fprintf(stderr, "cannot start again with OMP_THREAD_LIMIT=1: %s\n", std::strerror(errno));
}

}  // namespace quillbox
