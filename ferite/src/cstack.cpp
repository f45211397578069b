// How much C stack is left. Script calls stay in one loop of the machine, but
// the engine's own calls into script code (toString while joining strings,
// Obj.callFunction, destructors, attribute_missing, hash, eval, include) each
// nest another loop on the C stack, and so do the compiler's passes over an
// included file. Before one nests, the engine checks that the stack still has
// room for it with a margin to spare; otherwise it raises the catchable "Stack
// level too deep" instead of running out.
#include <algorithm>
#include <pthread.h>
#include "vm.h"

namespace fe {

namespace {

// The lowest address a nested loop may start below: the end of the thread's
// stack plus the margin. A quarter of the stack, at least 256 KB, leaves room
// for the deepest the parser, the compiler and a native go without nesting
// (about 190 KB in a release build, 1.5 MB under AddressSanitizer).
const char *stackFloor()
{
    static thread_local const char *floor = nullptr;
    if (floor) return floor;
    pthread_attr_t attr;
    void *lowest = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &lowest, &size);
        pthread_attr_destroy(&attr);
    }
    const size_t kMinMargin = 256 * 1024;
    if (!lowest || size < 2 * kMinMargin) {
        // Unknown or tiny: allow a few hundred kilobytes below where we are now.
        floor = static_cast<const char *>(__builtin_frame_address(0)) - kMinMargin;
        return floor;
    }
    size_t margin = std::min(std::max(size / 4, kMinMargin), size / 2);
    floor = static_cast<const char *>(lowest) + margin;
    return floor;
}

}  // namespace

bool cStackLow() { return static_cast<const char *>(__builtin_frame_address(0)) < stackFloor(); }

void checkNesting(Script *s)
{
    if (cStackLow()) raise(s, 0, "Stack level too deep! (%zu)", s->frames.size() + 1);
}

}  // namespace fe
