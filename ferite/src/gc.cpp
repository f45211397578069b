// Cycle collection by trial deletion: every container's count is reduced by
// the references other containers hold to it; what keeps a count above zero
// is referenced from outside (the machine's stack, namespaces, the host), and
// everything reachable from those survives.
#include <cstddef>
#include "script.h"

namespace fe {

thread_local Heap *t_heap = nullptr;

void gcTrack(GcHeader *h, GcKind kind)
{
    Heap *heap = t_heap;
    h->kind = kind;
    h->gcrefs = 0;
    if (!heap) {
        h->gcprev = h->gcnext = h;
        return;
    }
    h->gcnext = &heap->head;
    h->gcprev = heap->head.gcprev;
    heap->head.gcprev->gcnext = h;
    heap->head.gcprev = h;
    heap->count++;
    heap->allocatedSinceCollect++;
    if (heap->allocatedSinceCollect > heap->threshold) heap->attention = true;
}

void gcUntrack(GcHeader *h)
{
    if (h->gcnext == h) return;
    h->gcprev->gcnext = h->gcnext;
    h->gcnext->gcprev = h->gcprev;
    h->gcnext = h->gcprev = h;
    // The heap's count is approximate on purpose: it only paces collections.
}

template <class T> static T *owner(GcHeader *h)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(h) - gcOffset<T>());
}

static GcHeader *headerOf(const Value &v)
{
    switch (v.type) {
    case T_ARR: return &vArr(v)->gc;
    case T_OBJ: return v.data.oval ? &vObj(v)->gc : nullptr;
    case T_CELL: return &vCell(v)->gc;
    }
    return nullptr;
}

template <class F> void gcVisit(GcHeader *h, F &&f)
{
    switch (h->kind) {
    case GC_ARR: {
        Arr *a = owner<Arr>(h);
        for (int i = 0; i < a->size; i++) f(a->items[i].v);
        break;
    }
    case GC_CELL: f(owner<Cell>(h)->v); break;
    case GC_OBJ: {
        Obj *o = owner<Obj>(h);
        for (uint32_t i = 0; i < o->nfields; i++) f(o->fields[i]);
        if (o->extra)
            for (FeriteVariable *v : *o->extra) f(asValue(v));
        if (o->closure) {
            for (Cell *c : o->closure->cells) {
                Value cv = mkVoid();
                cv.type = T_CELL;
                cv.data.pval = c;
                f(cv);
            }
            f(o->closure->self);
            f(o->closure->super_);
        }
        break;
    }
    }
}

static Value valueOf(GcHeader *h)
{
    Value v = mkVoid();
    switch (h->kind) {
    case GC_ARR: v.type = T_ARR; v.data.aval = owner<Arr>(h); break;
    case GC_CELL: v.type = T_CELL; v.data.pval = owner<Cell>(h); break;
    default: v.type = T_OBJ; v.data.oval = owner<Obj>(h); break;
    }
    return v;
}

static intptr_t countOf(GcHeader *h)
{
    switch (h->kind) {
    case GC_ARR: return owner<Arr>(h)->refcount;
    case GC_CELL: return owner<Cell>(h)->refcount;
    default: return owner<Obj>(h)->refcount;
    }
}

static const intptr_t kReachable = INTPTR_MIN / 2;

static void markFrom(GcHeader *root, std::vector<GcHeader *> &work)
{
    work.push_back(root);
    while (!work.empty()) {
        GcHeader *h = work.back();
        work.pop_back();
        gcVisit(h, [&](const Value &v) {
            GcHeader *c = headerOf(v);
            if (c && c->gcnext != c && c->gcrefs != kReachable) {
                c->gcrefs = kReachable;
                work.push_back(c);
            }
        });
    }
}

// The containers of the heap that only its own cycles keep alive.
static std::vector<GcHeader *> findGarbage(Heap *heap)
{
    for (GcHeader *h = heap->head.gcnext; h != &heap->head; h = h->gcnext) h->gcrefs = countOf(h);
    for (GcHeader *h = heap->head.gcnext; h != &heap->head; h = h->gcnext)
        gcVisit(h, [](const Value &v) {
            GcHeader *c = headerOf(v);
            if (c && c->gcnext != c) c->gcrefs--;
        });
    std::vector<GcHeader *> work;
    for (GcHeader *h = heap->head.gcnext; h != &heap->head; h = h->gcnext)
        if (h->gcrefs > 0) {
            h->gcrefs = kReachable;
            markFrom(h, work);
        }
    std::vector<GcHeader *> garbage;
    for (GcHeader *h = heap->head.gcnext; h != &heap->head; h = h->gcnext)
        if (h->gcrefs != kReachable) garbage.push_back(h);
    return garbage;
}

// Lets go of a set of containers that reference each other: each is held
// while the contents of all are released, then the holds go, so none is freed
// while another still points into it.
static void releaseTogether(Script *s, const std::vector<GcHeader *> &members)
{
    for (GcHeader *h : members) incref(valueOf(h));
    for (GcHeader *h : members) {
        switch (h->kind) {
        case GC_ARR: {
            Arr *a = owner<Arr>(h);
            for (int i = 0; i < a->size; i++) {
                Value v = a->items[i].v;
                a->items[i].v = mkVoid();
                decref(v);
            }
            break;
        }
        case GC_CELL: {
            Cell *c = owner<Cell>(h);
            Value v = c->v;
            c->v = mkVoid();
            decref(v);
            break;
        }
        case GC_OBJ:
            owner<Obj>(h)->destructed = true;
            objClear(owner<Obj>(h));
            break;
        }
    }
    for (GcHeader *h : members) decref(valueOf(h));
    drainPending(s);
}

void gcFreeAll(Script *s, Heap *heap)
{
    std::vector<GcHeader *> all;
    for (GcHeader *h = heap->head.gcnext; h != &heap->head; h = h->gcnext) all.push_back(h);
    releaseTogether(s, all);
    // What is still here is held by a value the host never gave back; its
    // contents are gone, so the empty shells can go without touching anything.
    while (heap->head.gcnext != &heap->head) {
        GcHeader *h = heap->head.gcnext;
        gcUntrack(h);
        switch (h->kind) {
        case GC_ARR: {
            Arr *a = owner<Arr>(h);
            a->refcount = 1;
            decref(mkArr(a));
            break;
        }
        case GC_CELL: delete owner<Cell>(h); break;
        case GC_OBJ: objFree(owner<Obj>(h)); break;
        }
    }
}

void gcCollect(Script *s, Heap *heap)
{
    heap->allocatedSinceCollect = 0;
    std::vector<GcHeader *> garbage = findGarbage(heap);
    if (garbage.empty()) return;
    // Destructors first, while every object of the cycle is still whole; one
    // of them may store an object somewhere, so look again afterwards.
    bool ranDestructor = false;
    for (GcHeader *h : garbage) {
        if (h->kind != GC_OBJ || owner<Obj>(h)->destructed) continue;
        Obj *o = owner<Obj>(h);
        o->refcount++;
        runDestructor(s, o);
        o->refcount--;
        ranDestructor = true;
    }
    if (ranDestructor) garbage = findGarbage(heap);
    releaseTogether(s, garbage);
    drainPending(s);
}

}  // namespace fe
