// Arrays: one ordered list of elements, any of which may carry a string key.
// Arrays are values; they are shared until written (copy on write), so passing
// or assigning an array costs a reference count, not a copy.
#include <cstdlib>
#include "gc.h"
#include "rt.h"

namespace fe {

// Open-addressed table from key to position, built once an array holds more
// keys than a short scan handles well.
struct KeyIndex {
    struct Slot {
        int32_t pos;     // position + 1, 0 for empty
        uint32_t hash;   // the key's, so a probe rarely has to look at the element
    };
    uint32_t mask;
    Slot *slots;
};

static const int32_t kIndexThreshold = 8;

static void indexFree(Arr *a)
{
    if (a->index) {
        std::free(a->index->slots);
        delete a->index;
        a->index = nullptr;
    }
}

static void indexInsert(KeyIndex *ix, Arr *a, int pos)
{
    uint32_t h = strHash(a->items[pos].key());
    for (uint32_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        if (ix->slots[i].pos == 0) {
            ix->slots[i] = {pos + 1, h};
            return;
        }
    }
}

static void indexBuild(Arr *a)
{
    indexFree(a);
    uint32_t cap = 16;
    while (cap < static_cast<uint32_t>(a->nkeys) * 2 + 2) cap <<= 1;
    KeyIndex *ix = new KeyIndex;
    ix->mask = cap - 1;
    if (g_memoryBudgeted) allowanceChargeArray(sizeof(KeyIndex::Slot) * cap);
    ix->slots = static_cast<KeyIndex::Slot *>(std::calloc(cap, sizeof(KeyIndex::Slot)));
    a->index = ix;
    for (int i = 0; i < a->size; i++)
        if (a->items[i].kname) indexInsert(ix, a, i);
}

Value g_voidSlot = mkVoid();

Value *refWrite(const Value &r)
{
    if (r.state != 3) return vRef(r);
    Value *av = vRef(r);
    if (av->type != T_ARR) return nullptr;
    Arr *a = arrUnique(*av);
    if (r.aux >= static_cast<uint32_t>(a->size)) return nullptr;
    return &a->items[r.aux].v;
}

Arr *arrNew(int capacity)
{
    Arr *a = new Arr;
    a->size = 0;
    a->hash = reinterpret_cast<FeriteHash *>(a);
    a->refcount = 1;
    a->capacity = capacity;
    if (g_memoryBudgeted) allowanceChargeArray(sizeof(Elem) * capacity);
    a->items = capacity ? static_cast<Elem *>(std::malloc(sizeof(Elem) * capacity)) : nullptr;
    a->nkeys = 0;
    a->index = nullptr;
    gcTrack(&a->gc, GC_ARR);
    return a;
}

void arrFree(Arr *a)
{
    gcUntrack(&a->gc);
    // Elements are released after the array leaves the collector's list, so a
    // destructor run by one of them never sees a half-freed array.
    int n = a->size;
    Elem *items = a->items;
    a->size = 0;
    a->items = nullptr;
    for (int i = 0; i < n; i++) {
        if (Str *k = items[i].key()) if (--k->refcount == 0) strFree(k);
        decref(items[i].v);
    }
    std::free(items);
    indexFree(a);
    delete a;
}

static void grow(Arr *a, int need)
{
    if (need <= a->capacity) return;
    int cap = a->capacity < 4 ? 4 : a->capacity * 2;
    while (cap < need) cap *= 2;
    if (g_memoryBudgeted) allowanceChargeArray(sizeof(Elem) * (cap - a->capacity));
    a->items = static_cast<Elem *>(std::realloc(a->items, sizeof(Elem) * cap));
    if (!a->items) std::abort();
    a->capacity = cap;
}

Arr *arrCopy(Arr *src)
{
    Arr *a = arrNew(src->size);
    for (int i = 0; i < src->size; i++) {
        Elem &e = a->items[i];
        e.v = src->items[i].v;
        e.v.flags = 0;
        incref(e.v);
        e.kname = src->items[i].kname;
        if (Str *k = e.key()) k->refcount++;
    }
    a->size = src->size;
    a->nkeys = src->nkeys;
    if (a->nkeys > kIndexThreshold) indexBuild(a);
    return a;
}

Arr *arrUnique(Value &slot)
{
    Arr *a = vArr(slot);
    if (a->refcount > 1) {
        Arr *c = arrCopy(a);
        a->refcount--;
        slot.data.aval = c;
        return c;
    }
    return a;
}

void arrAppend(Arr *a, const Value &v, Str *key)
{
    grow(a, a->size + 1);
    Elem &e = a->items[a->size];
    e.v = v;
    e.v.flags = 0;
    incref(e.v);
    e.setKey(key);
    a->size++;
    if (key) {
        a->nkeys++;
        // The table stays at most half full, so probes always end.
        if (a->index && static_cast<uint32_t>(a->nkeys) * 2 + 2 <= a->index->mask + 1)
            indexInsert(a->index, a, a->size - 1);
        else if (a->nkeys > kIndexThreshold)
            indexBuild(a);
    }
}

void arrInsert(Arr *a, int index, const Value &v, Str *key)
{
    if (index >= a->size) {
        arrAppend(a, v, key);
        return;
    }
    grow(a, a->size + 1);
    std::memmove(a->items + index + 1, a->items + index, sizeof(Elem) * (a->size - index));
    Elem &e = a->items[index];
    e.v = v;
    e.v.flags = 0;
    incref(e.v);
    e.setKey(key);
    a->size++;
    if (key) a->nkeys++;
    // Every position after the new element moved, so the key table is made again.
    if (a->index || a->nkeys > kIndexThreshold) indexBuild(a);
}

static int findKey(Arr *a, uint32_t h, const char *key, size_t len)
{
    if (a->index) {
        KeyIndex *ix = a->index;
        for (uint32_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
            const KeyIndex::Slot &sl = ix->slots[i];
            if (sl.pos == 0) return -1;
            if (sl.hash != h) continue;
            Str *k = a->items[sl.pos - 1].key();
            if (k->length == len && std::memcmp(k->data, key, len) == 0) return sl.pos - 1;
        }
    }
    for (int i = 0; i < a->size; i++) {
        Str *k = a->items[i].key();
        if (k && k->length == len && std::memcmp(k->data, key, len) == 0) return i;
    }
    return -1;
}

int arrFindKey(Arr *a, const char *key, size_t len)
{
    if (a->nkeys == 0) return -1;
    return findKey(a, a->index ? hashBytes(key, len) : 0, key, len);
}

int arrFindStr(Arr *a, Str *key)
{
    if (a->nkeys == 0) return -1;
    // A key string usually serves many lookups, so its hash is kept in it.
    return findKey(a, a->index ? strHash(key) : 0, key->data, key->length);
}

bool arrDelete(Arr *a, int index)
{
    if (index < 0 || index >= a->size) return false;
    Elem e = a->items[index];
    std::memmove(a->items + index, a->items + index + 1, sizeof(Elem) * (a->size - index - 1));
    a->size--;
    if (Str *k = e.key()) {
        a->nkeys--;
        if (k->refcount-- == 1) strFree(k);
    }
    if (a->index) indexBuild(a);
    decref(e.v);
    return true;
}

}  // namespace fe
