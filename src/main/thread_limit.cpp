#include "main/thread_limit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillbox {

void start_with_one_omp_thread(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT")) return;
    if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0) return;
    execv("/proc/self/exe", argv);
    // Still here: run as we are, with the variable left for child processes only.
    std::fprintf(stderr, "cannot start again with OMP_THREAD_LIMIT=1: %s\n", std::strerror(errno));
}

}  // namespace quillbox
