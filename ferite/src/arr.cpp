// Arrays: one ordered list of elements, any of which may carry a string key.
// Arrays are values; they are shared until written (copy on write), so passing
// or assigning an array costs a reference count, not a copy.
#include <cstdlib>
#include "gc.h"
#include "memory.h"
#include "rt.h"

namespace fe {

// Open-addressed table from key to slot, built once an array holds more keys
// than a short scan handles well. It names slots of the block, not positions,
// so taking an element from the front moves no entry.
struct KeyIndex {
    struct Slot {
        int32_t pos;     // slot + 1, 0 for empty
        uint32_t hash;   // the key's, so a probe rarely has to look at the element
    };
    uint32_t mask;
    Slot *slots;
};

static const int32_t kIndexThreshold = 8;

static int slotOf(const Arr *a, int pos) { return static_cast<int>(a->items - a->store) + pos; }

static void indexFree(Arr *a)
{
    if (a->index) {
        memoryGive(sizeof(KeyIndex::Slot) * (a->index->mask + 1));
        std::free(a->index->slots);
        delete a->index;
        a->index = nullptr;
    }
}

static void indexInsert(KeyIndex *ix, uint32_t h, int slot)
{
    for (uint32_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
        if (ix->slots[i].pos == 0) {
            ix->slots[i] = {slot + 1, h};
            return;
        }
    }
}

static uint32_t indexFind(KeyIndex *ix, uint32_t h, int slot)
{
    uint32_t i = h & ix->mask;
    while (ix->slots[i].pos != slot + 1) i = (i + 1) & ix->mask;
    return i;
}

// Takes the entry for `slot` out; the entries after it in its run move back
// to where a probe will find them, so no tombstones pile up.
static void indexRemove(KeyIndex *ix, uint32_t h, int slot)
{
    uint32_t hole = indexFind(ix, h, slot);
    for (uint32_t i = (hole + 1) & ix->mask; ix->slots[i].pos != 0; i = (i + 1) & ix->mask) {
        uint32_t home = ix->slots[i].hash & ix->mask;
        // The entry may fill the hole when its home is not between the hole and it.
        if (((i - home) & ix->mask) >= ((i - hole) & ix->mask)) {
            ix->slots[hole] = ix->slots[i];
            hole = i;
        }
    }
    ix->slots[hole] = {0, 0};
}

static void indexShiftAll(KeyIndex *ix, int delta)
{
    for (uint32_t i = 0; i <= ix->mask; i++)
        if (ix->slots[i].pos) ix->slots[i].pos += delta;
}

static void indexBuild(Arr *a)
{
    indexFree(a);
    uint32_t cap = 16;
    while (cap < static_cast<uint32_t>(a->nkeys) * 2 + 2) cap <<= 1;
    KeyIndex *ix = new KeyIndex;
    ix->mask = cap - 1;
    if (memoryBudgeted()) allowanceChargeArray(sizeof(KeyIndex::Slot) * cap);
    memoryTake("an array's key index", sizeof(KeyIndex::Slot) * cap);
    ix->slots = static_cast<KeyIndex::Slot *>(std::calloc(cap, sizeof(KeyIndex::Slot)));
    if (!ix->slots) outOfMemory("an array's key index", sizeof(KeyIndex::Slot) * cap);
    a->index = ix;
    for (int i = 0; i < a->size; i++)
        if (Str *k = a->items[i].key()) indexInsert(ix, strHash(k), slotOf(a, i));
}

// Moves the elements to a new block of `cap` slots with `front` free slots
// before them.
static void rehome(Arr *a, int cap, int front)
{
    if (memoryBudgeted() && cap > a->capacity) allowanceChargeArray(sizeof(Elem) * (cap - a->capacity));
    memoryTake("an array's elements", sizeof(Elem) * cap);
    int shift = front - slotOf(a, 0);
    Elem *store = static_cast<Elem *>(std::malloc(sizeof(Elem) * cap));
    if (!store) outOfMemory("an array's elements", sizeof(Elem) * cap);
    if (a->size) std::memcpy(store + front, a->items, sizeof(Elem) * a->size);
    memoryGive(sizeof(Elem) * a->capacity);
    std::free(a->store);
    a->store = store;
    a->items = store + front;
    a->capacity = cap;
    if (a->index && shift) indexShiftAll(a->index, shift);
}

// Room for `need` elements from `items` on.
static void grow(Arr *a, int need)
{
    int front = slotOf(a, 0);
    if (front + need <= a->capacity) return;
    if (front >= a->size && need <= a->capacity) {
        // Mostly free slots before the elements (a queue taken from the front):
        // closing the gap makes the room.
        std::memmove(a->store, a->items, sizeof(Elem) * a->size);
        a->items = a->store;
        if (a->index) indexShiftAll(a->index, -front);
        return;
    }
    int cap = a->capacity < 4 ? 4 : a->capacity * 2;
    while (cap < need) cap *= 2;
    if (front) {
        rehome(a, cap, 0);
        return;
    }
    if (memoryBudgeted()) allowanceChargeArray(sizeof(Elem) * (cap - a->capacity));
    memoryTake("an array's elements", sizeof(Elem) * (cap - a->capacity));
    a->store = static_cast<Elem *>(std::realloc(a->store, sizeof(Elem) * cap));
    if (!a->store) outOfMemory("an array's elements", sizeof(Elem) * cap);
    a->items = a->store;
    a->capacity = cap;
}

Value g_voidSlot = mkVoid();

// Each array along a chain becomes its holder's own before the element is written.
Value *refWrite(const Value &r)
{
    if (r.state < REF_ELEMENT) return vRef(r);
    Value *av = vRef(r);
    if (av->type == T_REF && !(av = refWrite(*av))) return nullptr;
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
    if (memoryBudgeted()) allowanceChargeArray(sizeof(Elem) * capacity);
    memoryTake("an array's elements", sizeof(Elem) * capacity);
    a->store = capacity ? static_cast<Elem *>(std::malloc(sizeof(Elem) * capacity)) : nullptr;
    if (capacity && !a->store) outOfMemory("an array's elements", sizeof(Elem) * capacity);
    a->items = a->store;
    a->nkeys = 0;
    a->index = nullptr;
    gcTrack(&a->gc, GC_ARR);
    return a;
}

void arrDestroy(Arr *a)
{
    gcUntrack(&a->gc);
    // Elements are released after the array leaves the collector's list, so a
    // destructor run by one of them never sees a half-freed array.
    int n = a->size;
    Elem *items = a->items, *store = a->store;
    a->size = 0;
    a->items = a->store = nullptr;
    if (a->nkeys) {
        for (int i = 0; i < n; i++)
            if (Str *k = items[i].key()) if (--k->refcount == 0) strFree(k);
    }
    for (int i = 0; i < n; i++) decref(items[i].v);
    memoryGive(sizeof(Elem) * a->capacity);
    std::free(store);
    indexFree(a);
    delete a;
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

Arr *arrSeparate(Value &slot)
{
    Arr *a = vArr(slot);
    Arr *c = arrCopy(a);
    a->refcount--;
    slot.data.aval = c;
    return c;
}

// Moves n elements one slot on (delta 1) or back (delta -1), and their index
// entries. The entries are renamed in the direction of the move, so no two
// name the same slot on the way.
static void shiftElements(Arr *a, Elem *from, int n, int delta)
{
    // Taking the last element, the usual way of a stack, moves none.
    if (n == 0) return;
    Elem *to = from + delta;
    std::memmove(to, from, sizeof(Elem) * n);
    if (!a->index) return;
    for (int j = 0; j < n; j++) {
        int i = delta > 0 ? n - 1 - j : j;
        if (Str *k = to[i].key()) {
            int slot = static_cast<int>(to + i - a->store);
            a->index->slots[indexFind(a->index, strHash(k), slot - delta)].pos = slot + 1;
        }
    }
}

// Enters the key of the element at pos, which has just been given one.
static void keyAdded(Arr *a, int pos)
{
    a->nkeys++;
    // The table stays at most half full, so probes always end.
    if (a->index && static_cast<uint32_t>(a->nkeys) * 2 + 2 <= a->index->mask + 1)
        indexInsert(a->index, strHash(a->items[pos].key()), slotOf(a, pos));
    else if (a->nkeys > kIndexThreshold)
        indexBuild(a);
}

void arrAppend(Arr *a, const Value &v, Str *key)
{
    grow(a, a->size + 1);
    Elem &e = a->items[a->size];
    e.v = wordwise(v);
    e.v.flags = 0;
    incref(e.v);
    e.setKey(key);
    a->size++;
    if (key) keyAdded(a, a->size - 1);
}

void arrInsert(Arr *a, int index, const Value &v, Str *key)
{
    if (index >= a->size) {
        arrAppend(a, v, key);
        return;
    }
    // The shorter side moves: the elements before the new one a slot back, into
    // free slots before the elements, or the ones after it a slot on.
    if (index < a->size - index) {
        if (a->items == a->store) {
            // As many free slots before the elements as there are elements, so
            // putting them in one at a time at the front moves each only a few times.
            int front = a->size < 4 ? 4 : a->size;
            rehome(a, front + a->capacity, front);
        }
        shiftElements(a, a->items, index, -1);
        a->items--;
    } else {
        grow(a, a->size + 1);
        shiftElements(a, a->items + index, a->size - index, 1);
    }
    Elem &e = a->items[index];
    e.v = v;
    e.v.flags = 0;
    incref(e.v);
    e.setKey(key);
    a->size++;
    if (key) keyAdded(a, index);
}

// Inline in each caller, which looks up many keys. A key given as a string
// (`same`) is mostly the very string the element was keyed with (literals of
// one text are one string), so its address is compared before its bytes.
static FE_INLINE int findKey(Arr *a, uint32_t h, const char *key, size_t len, const Str *same)
{
    if (a->index) {
        KeyIndex *ix = a->index;
        for (uint32_t i = h & ix->mask;; i = (i + 1) & ix->mask) {
            const KeyIndex::Slot &sl = ix->slots[i];
            if (sl.pos == 0) return -1;
            if (sl.hash != h) continue;
            Str *k = a->store[sl.pos - 1].key();
            if (k == same || (k->length == len && std::memcmp(k->data, key, len) == 0)) return sl.pos - 1 - slotOf(a, 0);
        }
    }
    if (same) {
        for (int i = 0; i < a->size; i++)
            if (a->items[i].key() == same) return i;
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
    return findKey(a, a->index ? hashBytes(key, len) : 0, key, len, nullptr);
}

int arrFindStr(Arr *a, Str *key)
{
    if (a->nkeys == 0) return -1;
    // A key string usually serves many lookups, so its hash is kept in it.
    return findKey(a, a->index ? strHash(key) : 0, key->data, key->length, key);
}

bool arrDelete(Arr *a, int index)
{
    if (index < 0 || index >= a->size) return false;
    Elem e = a->items[index];
    if (Str *k = e.key()) {
        if (a->index) indexRemove(a->index, strHash(k), slotOf(a, index));
        a->nkeys--;
        if (k->refcount-- == 1) strFree(k);
    }
    // The shorter side moves: the elements before it one slot on, or the ones after it one back.
    int after = a->size - index - 1;
    if (index < after) {
        shiftElements(a, a->items, index, 1);
        a->items++;
    } else {
        shiftElements(a, a->items + index + 1, after, -1);
    }
    a->size--;
    decref(e.v);
    return true;
}

}  // namespace fe
