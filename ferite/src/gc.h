// Reference counting frees most values at once; this collector finds the
// cycles that counting leaves behind (an object holding an array holding the
// object, a closure capturing itself).
#pragma once
#include <csignal>
#include "rt.h"

namespace fe {

// The containers a script made, in two generations. New containers join the
// young list; a young collection examines only them and moves the survivors
// to the old list, so its cost follows what was made since the last one, not
// the size of the heap. References from old containers count as references
// from outside. A full collection examines both lists; it runs when the old
// list has grown by twice what it held after the last full one, so its cost,
// spread over the allocations that led to it, stays the same however large
// the live heap is, and unreachable cycles among old containers wait at most
// until the heap has tripled.
//
// A container that can never be part of a cycle (a closure that holds no
// container and never will) goes on a third list, which collections leave
// alone; it is there only so that a deleted script frees it.
struct Heap {
    GcHeader young, old, acyclic;
    size_t youngMade = 0;      // containers made since the last collection
    size_t oldAfterFull = 0;   // old containers after the last full collection
    size_t promoted = 0;       // containers moved to the old list since then
    bool collecting = false;
    std::vector<GcHeader *> work, garbage;   // kept from one collection to the next
    // Set when a safe point may have work (objects waiting for their destructors,
    // a collection due, a budget to count, a stop the host asked for), so loops test one
    // flag on each jump back. A signal handler may set it (ferite_script_stop), hence its
    // type.
    volatile sig_atomic_t attention = 0;
    // The blocks of objects without captures that were let go of, by field
    // count, kept for the next objects of that size: a host makes and drops
    // objects of the same few classes (messages, events) on every message or
    // frame. Each block links to the next through its first word.
    static constexpr uint32_t kPooledFields = 8;
    static constexpr uint16_t kPoolDepth = 64;
    void *objPool[kPooledFields] = {};
    uint16_t objPooled[kPooledFields] = {};
    // The memory side of an execution budget (budget.cpp): each script has its own,
    // so one script spending it does not stop another.
    bool budgeted = false;
    bool overdrawn = false;
    size_t bytesLeft = 0;
    Heap()
    {
        young.gcprev = young.gcnext = &young;
        old.gcprev = old.gcnext = &old;
        acyclic.gcprev = acyclic.gcnext = &acyclic;
    }
    ~Heap();
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;
};

// Young collections come after this many new containers.
constexpr size_t kYoungCollectAfter = 20000;

inline bool gcDue(const Heap &h) { return h.youngMade > kYoungCollectAfter; }

// Every string and container made reads this. The plain thread-local form
// needs no check for a dynamic initialiser, and since the engine is linked into
// the programs themselves, never loaded later, the pointer sits at a fixed
// offset from the thread's block.
extern __thread Heap *t_heap __attribute__((tls_model("initial-exec")));

// Strings and arrays made outside any script (by a host, say) are never charged.
inline bool memoryBudgeted() { return t_heap && t_heap->budgeted; }

// Gives a heap its whole allowance again, charged or not as a budget applies.
void allowanceStart(Heap &h, bool budgeted);

void gcTrack(GcHeader *h, GcKind kind);
void gcTrackAcyclic(GcHeader *h, GcKind kind);
// For a container of the heap that may now come to hold others: collections
// examine it from here on.
void gcMayCycle(Heap *heap, GcHeader *h);
void gcUntrack(GcHeader *h);

// A young collection, or a full one when the old list has grown enough; for
// safe points. Frees the containers it examines that only other containers of them reach;
// destructors of the objects in such cycles run first.
void gcStep(Script *s, Heap *heap);
// Frees every container left in the heap, whoever still counts on it: for a
// script being deleted.
void gcFreeAll(Script *s, Heap *heap);
// Every object of the heap, in the order they were made.
std::vector<Obj *> gcObjects(Heap *heap);

// Where a container's collector header sits; the containers are not
// standard-layout (they extend the public structs), so offsetof cannot say.
template <class T> inline size_t gcOffset()
{
    alignas(T) static char probe[sizeof(T)];
    T *t = reinterpret_cast<T *>(probe);
    return static_cast<size_t>(reinterpret_cast<char *>(&t->gc) - probe);
}

void objClear(Obj *o);
// Runs the object's destructor once; false when the destructor kept the object alive.
bool runDestructor(Script *s, Obj *o);

}  // namespace fe
