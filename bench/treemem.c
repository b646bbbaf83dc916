/* Memory a set of processes holds, each physical page counted once: what
 * their summed PSS would be if no process outside the set shared their
 * pages. PSS itself also divides shared libraries with unrelated processes
 * (other web views on a shared machine), which makes it depend on what else
 * runs. Needs root (page frame numbers in /proc/PID/pagemap).
 *
 * Usage: bench-treemem PID...
 * Prints {"unique_kb":N,"file_kb":N,"anon_kb":N,"unreadable":N}: file pages
 * are those of mappings backed by a file (code and data of the libraries).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define FILE_BIT (1ULL << 63) /* frame numbers fit in 55 bits */

static uint64_t *pfns;
static size_t npfns, cap;

static void add(uint64_t pfn) {
    if (npfns == cap) {
        cap = cap ? cap * 2 : 1 << 16;
        pfns = realloc(pfns, cap * sizeof *pfns);
        if (!pfns) {
            perror("realloc");
            exit(1);
        }
    }
    pfns[npfns++] = pfn;
}

static int cmp(const void *a, const void *b) {
    uint64_t x = *(const uint64_t *)a & ~FILE_BIT, y = *(const uint64_t *)b & ~FILE_BIT;
    return x < y ? -1 : x > y;
}

/* Adds the present pages of [start, end) of one process. */
static void scan_range(int pagemap, uint64_t start, uint64_t end, long page, uint64_t flag) {
    enum { CHUNK = 8192 };
    static uint64_t buf[CHUNK];
    for (uint64_t vpn = start / page; vpn < end / page;) {
        size_t n = end / page - vpn;
        if (n > CHUNK) n = CHUNK;
        ssize_t got = pread(pagemap, buf, n * 8, (off_t)(vpn * 8));
        if (got <= 0) return;
        for (ssize_t i = 0; i < got / 8; ++i) {
            uint64_t e = buf[i];
            if ((e >> 63) & 1) add((e & ((1ULL << 55) - 1)) | flag);
        }
        vpn += (uint64_t)got / 8;
    }
}

static int scan_process(const char *pid, long page) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%s/smaps", pid);
    FILE *smaps = fopen(path, "r");
    snprintf(path, sizeof path, "/proc/%s/pagemap", pid);
    int pagemap = open(path, O_RDONLY);
    if (!smaps || pagemap < 0) {
        if (smaps) fclose(smaps);
        if (pagemap >= 0) close(pagemap);
        return -1;
    }
    char line[512];
    uint64_t start = 0, end = 0, flag = 0;
    while (fgets(line, sizeof line, smaps)) {
        uint64_t a, b;
        unsigned long kb;
        if (sscanf(line, "%" SCNx64 "-%" SCNx64 " ", &a, &b) == 2 && strchr(line, '-') < strchr(line, ' ')) {
            start = a;
            end = b;
            /* "start-end perms offset dev inode path": a path starting with / is a file */
            const char *p = line;
            for (int field = 0; field < 5 && p; ++field) p = strchr(p + 1, ' ');
            while (p && *p == ' ') ++p;
            flag = p && *p == '/' ? FILE_BIT : 0;
        } else if (sscanf(line, "Rss: %lu kB", &kb) == 1 && kb > 0) {
            scan_range(pagemap, start, end, page, flag);
        }
    }
    fclose(smaps);
    close(pagemap);
    return 0;
}

int main(int argc, char **argv) {
    long page = sysconf(_SC_PAGESIZE);
    int unreadable = 0;
    for (int i = 1; i < argc; ++i) unreadable += scan_process(argv[i], page) != 0;
    qsort(pfns, npfns, sizeof *pfns, cmp);
    size_t unique = 0, file = 0;
    int zero_pfn = 0;
    for (size_t i = 0; i < npfns; ++i) {
        uint64_t pfn = pfns[i] & ~FILE_BIT;
        if (pfn == 0) {
            zero_pfn = 1; /* no access to frame numbers: the figure would be wrong */
            continue;
        }
        if (i == 0 || pfn != (pfns[i - 1] & ~FILE_BIT)) {
            ++unique;
            file += (pfns[i] & FILE_BIT) != 0;
        }
    }
    if (zero_pfn && unique == 0) {
        fprintf(stderr, "bench-treemem: page frame numbers are hidden (needs root)\n");
        return 1;
    }
    size_t kb = (size_t)page / 1024;
    printf("{\"unique_kb\":%zu,\"file_kb\":%zu,\"anon_kb\":%zu,\"unreadable\":%d}\n", unique * kb, file * kb,
           (unique - file) * kb, unreadable);
    return 0;
}
