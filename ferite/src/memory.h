// What the engine does when memory runs out, and the limit a host's environment can set
// on the memory of the scripts' strings and arrays (memory.cpp).
#pragma once
#include <cstddef>

namespace fe {

// The exit status of a process whose memory ran out.
constexpr int kExitOutOfMemory = 3;

// Ends the process: "out of memory", with what was being made and its size, on standard
// error. Nothing can go on without the memory, and a server in a container must say why
// it stopped before the container's own limit stops it without a word.
[[noreturn]] void outOfMemory(const char *what, size_t bytes);

// FERITE_MEMORY_LIMIT in bytes, 0 when it is not set.
extern size_t g_memoryLimit;
void memoryTakeSlow(const char *what, size_t bytes);
void memoryGiveSlow(size_t bytes);

// Strings and array storage count against the limit from when they are made until they
// are freed; passing it is running out of memory.
inline void memoryTake(const char *what, size_t bytes)
{
    if (g_memoryLimit) memoryTakeSlow(what, bytes);
}
inline void memoryGive(size_t bytes)
{
    if (g_memoryLimit) memoryGiveSlow(bytes);
}

// Reads FERITE_MEMORY_LIMIT, once: a number of bytes, or of K, M or G (also Ki, Mi, Gi),
// each 1024 times the one before. False, after saying so, when it is set to anything else.
bool memoryLimitFromEnvironment();

}  // namespace fe
