// Cycle collection by trial deletion: every container's count is reduced by
// the references other containers of the examined set hold to it; what keeps
// a count above zero is referenced from outside (the machine's stack,
// namespaces, the host, older containers), and everything reachable from
// those survives.
#include <cstddef>
#include "script.h"

namespace fe {

__thread Heap *t_heap = nullptr;

// Header flags: in the old list; one of the containers a collection examines;
// reached from outside during a collection; in the acyclic list.
enum : uint8_t { GCF_OLD = 1, GCF_EXAMINED = 2, GCF_MARK = 4, GCF_ACYCLIC = 8 };

// A full collection waits until the old list has grown by this many times what
// it held after the last one, and at least by kFullCollectMin.
static const size_t kFullGrowth = 2;
static const size_t kFullCollectMin = 20000;

static void listInit(GcHeader *l) { l->gcprev = l->gcnext = l; }

static void listAppend(GcHeader *l, GcHeader *h)
{
    h->gcnext = l;
    h->gcprev = l->gcprev;
    l->gcprev->gcnext = h;
    l->gcprev = h;
}

// Moves every member of `from` to the end of `to`, keeping their order.
static void listSplice(GcHeader *to, GcHeader *from)
{
    if (from->gcnext == from) return;
    from->gcnext->gcprev = to->gcprev;
    to->gcprev->gcnext = from->gcnext;
    from->gcprev->gcnext = to;
    to->gcprev = from->gcprev;
    listInit(from);
}

FE_HOT void gcTrack(GcHeader *h, GcKind kind)
{
    Heap *heap = t_heap;
    h->kind = kind;
    h->gcrefs = 0;
    h->gcflags = 0;
    if (!heap) {
        listInit(h);
        return;
    }
    listAppend(&heap->young, h);
    if (++heap->youngMade > kYoungCollectAfter) heap->attention = true;
}

void gcTrackAcyclic(GcHeader *h, GcKind kind)
{
    Heap *heap = t_heap;
    h->kind = kind;
    h->gcrefs = 0;
    h->gcflags = GCF_ACYCLIC;
    if (heap) listAppend(&heap->acyclic, h);
    else listInit(h);
}

FE_HOT void gcMayCycle(Heap *heap, GcHeader *h)
{
    if (!(h->gcflags & GCF_ACYCLIC)) return;
    gcUntrack(h);
    Heap *saved = t_heap;
    t_heap = heap;
    gcTrack(h, static_cast<GcKind>(h->kind));
    t_heap = saved;
}

FE_HOT void gcUntrack(GcHeader *h)
{
    if (h->gcnext == h) return;
    h->gcprev->gcnext = h->gcnext;
    h->gcnext->gcprev = h->gcprev;
    listInit(h);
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
        for (uint32_t i = 0; i < o->nfields; i++) f(o->fields()[i]);
        if (o->extra)
            for (FeriteVariable *v : *o->extra) f(asValue(v));
        if (o->isClosure) {
            ClosureData *cd = o->closure();
            for (uint16_t i = 0; i < o->nupvals; i++) f(cd->upvals()[i]);
            f(cd->self);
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

// The containers of `list` that only the list's own cycles keep alive, and
// how many the rest are. Marks the list's containers old.
static size_t findGarbage(GcHeader *list, std::vector<GcHeader *> &work, std::vector<GcHeader *> &garbage)
{
    // Only the containers of the list count as references among themselves;
    // any other holder of one is from outside.
    auto member = [](const Value &v) -> GcHeader * {
        GcHeader *c = headerOf(v);
        return c && (c->gcflags & GCF_EXAMINED) ? c : nullptr;
    };
    for (GcHeader *h = list->gcnext; h != list; h = h->gcnext) {
        h->gcrefs = static_cast<int32_t>(countOf(h));
        h->gcflags = GCF_EXAMINED;
    }
    for (GcHeader *h = list->gcnext; h != list; h = h->gcnext)
        gcVisit(h, [&](const Value &v) {
            if (GcHeader *c = member(v)) c->gcrefs--;
        });
    for (GcHeader *h = list->gcnext; h != list; h = h->gcnext) {
        if (!(h->gcflags & GCF_MARK) && h->gcrefs > 0) {
            h->gcflags |= GCF_MARK;
            work.push_back(h);
            while (!work.empty()) {
                GcHeader *r = work.back();
                work.pop_back();
                gcVisit(r, [&](const Value &v) {
                    GcHeader *c = member(v);
                    if (c && !(c->gcflags & GCF_MARK)) {
                        c->gcflags |= GCF_MARK;
                        work.push_back(c);
                    }
                });
            }
        }
    }
    garbage.clear();
    size_t survivors = 0;
    for (GcHeader *h = list->gcnext; h != list; h = h->gcnext) {
        if (h->gcflags & GCF_MARK) survivors++;
        else garbage.push_back(h);
        h->gcflags = GCF_OLD;
    }
    return survivors;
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

static void collect(Script *s, Heap *heap, bool full)
{
    if (heap->collecting) return;
    heap->collecting = true;
    heap->youngMade = 0;
    // The examined containers leave the heap's lists for the length of the
    // collection, so destructors run meanwhile add theirs to the young list
    // without disturbing it.
    GcHeader examined;
    listInit(&examined);
    if (full) listSplice(&examined, &heap->old);
    listSplice(&examined, &heap->young);
    std::vector<GcHeader *> &garbage = heap->garbage;
    size_t survivors = findGarbage(&examined, heap->work, garbage);
    if (!garbage.empty()) {
        // Destructors first, while every object of the cycle is still whole; one
        // of them may store an object somewhere, so look again afterwards.
        bool ranDestructor = false;
        for (GcHeader *h : garbage) {
            if (h->kind != GC_OBJ || owner<Obj>(h)->destructed) continue;
            Obj *o = owner<Obj>(h);
            if (!destructorOf(static_cast<Class *>(o->klass))) continue;
            o->refcount++;
            runDestructor(s, o);
            o->refcount--;
            ranDestructor = true;
        }
        if (ranDestructor) survivors = findGarbage(&examined, heap->work, garbage);
        releaseTogether(s, garbage);
        garbage.clear();
    }
    listSplice(&heap->old, &examined);
    if (full) {
        heap->oldAfterFull = survivors;
        heap->promoted = 0;
    } else {
        heap->promoted += survivors;
    }
    heap->collecting = false;
    drainPending(s);
}

void gcStep(Script *s, Heap *heap)
{
    size_t fullAfter = heap->oldAfterFull > kFullCollectMin ? heap->oldAfterFull : kFullCollectMin;
    collect(s, heap, heap->promoted > kFullGrowth * fullAfter);
}

std::vector<Obj *> gcObjects(Heap *heap)
{
    std::vector<Obj *> out;
    for (GcHeader *l : {&heap->old, &heap->young, &heap->acyclic})
        for (GcHeader *h = l->gcnext; h != l; h = h->gcnext)
            if (h->kind == GC_OBJ) out.push_back(owner<Obj>(h));
    return out;
}

void gcFreeAll(Script *s, Heap *heap)
{
    listSplice(&heap->old, &heap->young);
    listSplice(&heap->old, &heap->acyclic);
    GcHeader *all = &heap->old;
    std::vector<GcHeader *> members;
    for (GcHeader *h = all->gcnext; h != all; h = h->gcnext) members.push_back(h);
    releaseTogether(s, members);
    // What is still here is held by a value the host never gave back; its
    // contents are gone, so the empty shells can go without touching anything.
    listSplice(all, &heap->young);
    listSplice(all, &heap->acyclic);
    while (all->gcnext != all) {
        GcHeader *h = all->gcnext;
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

}  // namespace fe
