// Bringing up ENet for the programs.
//
// ENet hands over a fragmented packet once its fragments have arrived, without checking
// that they covered the length the sender claimed. With ENet's memory zeroed on
// allocation, the bytes no fragment covered are zeros instead of whatever the heap held
// before, so a peer cannot read the server's memory back through a script that echoes
// what it receives.
#include <stdlib.h>
#include <string.h>
#include <enet/enet.h>
#include "host.h"
#include "objects.h"

// Not calloc: glibc's calloc passes by its per-thread cache of small blocks, and ENet
// makes and frees several small blocks for every packet each way. The empty asm hides
// where the memory came from, since the compiler would turn malloc and memset back into
// calloc.
NATIVE_HOT static void *enet_zeroed_malloc(size_t size)
{
    void *memory = malloc(size);
    if (memory != NULL) {
        __asm__ volatile("" : "+r"(memory));
        memset(memory, 0, size);
    }
    return memory;
}

int start_enet(void)
{
    ENetCallbacks callbacks = {enet_zeroed_malloc, free, NULL};
    return enet_initialize_with_callbacks(ENET_VERSION, &callbacks);
}
