// Reference counting frees most values at once; this collector finds the
// cycles that counting leaves behind (an object holding an array holding the
// object, a closure capturing itself).
#pragma once
#include "rt.h"

namespace fe {

// The list that new containers join: the heap of the script being run or built.
struct Heap {
    GcHeader head;
    size_t count = 0;
    size_t allocatedSinceCollect = 0;
    size_t threshold = 20000;
    // Set when a safe point may have work (objects waiting for their destructors,
    // a collection due), so loops test one flag on each jump back.
    bool attention = false;
    Heap() { head.gcprev = head.gcnext = &head; }
};

extern thread_local Heap *t_heap;

void gcTrack(GcHeader *h, GcKind kind);
void gcUntrack(GcHeader *h);

// Frees every container of the heap that only other containers of it reach.
// Destructors of the objects in such cycles run first.
void gcCollect(Script *s, Heap *heap);
// Frees every container left in the heap, whoever still counts on it: for a
// script being deleted.
void gcFreeAll(Script *s, Heap *heap);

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
