// Running out of memory, and FERITE_MEMORY_LIMIT. The limit counts the bytes of strings
// and array storage, which hold nearly all of what a script keeps; set a little below a
// container's memory limit, it ends a script that would pass it with a report, where the
// container would have killed the process without one.
#include "memory.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fe {

size_t g_memoryLimit = 0;
// Signed: a string made before the limit was read and freed after gives back what it never took.
static std::atomic<long long> g_memoryUsed{0};

// The report is written without taking memory, and what the script printed goes out first.
[[noreturn]] static void endForMemory(const char *line)
{
    std::fflush(stdout);
    ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
    (void)written;
    _exit(kExitOutOfMemory);
}

void outOfMemory(const char *what, size_t bytes)
{
    char line[160];
    std::snprintf(line, sizeof line, "out of memory: %zu bytes for %s\n", bytes, what);
    endForMemory(line);
}

void memoryTakeSlow(const char *what, size_t bytes)
{
    long long used = g_memoryUsed.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed) +
                     static_cast<long long>(bytes);
    if (used <= static_cast<long long>(g_memoryLimit)) return;
    char line[200];
    std::snprintf(line, sizeof line, "out of memory: %zu bytes for %s would pass FERITE_MEMORY_LIMIT of %zu bytes\n",
                  bytes, what, g_memoryLimit);
    endForMemory(line);
}

void memoryGiveSlow(size_t bytes) { g_memoryUsed.fetch_sub(static_cast<long long>(bytes), std::memory_order_relaxed); }

bool memoryLimitFromEnvironment()
{
    static bool read = false;
    if (read) return true;
    read = true;
    const char *text = std::getenv("FERITE_MEMORY_LIMIT");
    if (!text || !*text) return true;
    static const struct {
        const char *suffix;
        int shift;
    } units[] = {{"", 0}, {"K", 10}, {"Ki", 10}, {"M", 20}, {"Mi", 20}, {"G", 30}, {"Gi", 30}};
    char *end = nullptr;
    errno = 0;
    unsigned long long number = std::strtoull(text, &end, 10);
    if (end != text && *text != '-' && errno == 0 && number > 0) {
        for (const auto &unit : units) {
            if (std::strcmp(end, unit.suffix) == 0 && number <= (~0ull >> unit.shift)) {
                g_memoryLimit = static_cast<size_t>(number << unit.shift);
                return true;
            }
        }
    }
    std::fprintf(stderr, "FERITE_MEMORY_LIMIT is \"%s\", not a size such as 96M\n", text);
    return false;
}

}  // namespace fe
