// Objects, classes, namespaces, symbols and boundary variables.
#include <cstdlib>
#include <unordered_set>
#include <new>
#include <sanitizer/asan_interface.h>
#include "memory.h"
#include "script.h"

namespace fe {

// Holds the runtime's shared building blocks: interned names, class layouts, objects, namespaces
// and pooled variables. A name becomes a small id, classLayout turns a class's fields into
// numbered slots, and objNew fills an object's slots from that layout. Layouts are rebuilt lazily,
// when their stamp differs from this epoch counter, which classNew advances. Death takes two
// steps: objRelease only queues an object, and drainPending later runs its destructor, drops what
// it holds and frees it.
uint64_t g_classEpoch = 1;

static std::vector<std::string> &symNames()
{
    // A name's id is its position here, so "constructor" is 0 and "num" is 8; reordering would
    // change the ids.
    static std::vector<std::string> n = {"constructor", "destructor", "method_missing", "attribute_missing",
                                         "toString", "hash", "invoke", "str", "num"};
    return n;
}
static std::unordered_map<std::string, uint32_t> &symTable()
{
    static std::unordered_map<std::string, uint32_t> t = [] {
        std::unordered_map<std::string, uint32_t> m;
        for (uint32_t i = 0; i < symNames().size(); i++) m.emplace(symNames()[i], i);
        return m;
    }();
    return t;
}

uint32_t intern(const std::string &s)
{
    auto &t = symTable();
    auto it = t.find(s);
    if (it != t.end()) return it->second;
    // The id is taken before the push, so it equals the new name's index; list and table must grow
    // together.
    uint32_t id = static_cast<uint32_t>(symNames().size());
    symNames().push_back(s);
    t.emplace(s, id);
    return id;
}

// Where a name's address goes in a table of 64 by address. The whole address
// is mixed in, since a module's short literals lie a few bytes apart.
static FE_INLINE unsigned addressSlot(const char *name)
{
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 58);
}

// Whether the text at an address is still the name kept for it (a native may
// pass a buffer it has since rewritten). The standard names of natives' results
// are some thirty bytes long, which strcmp compares a word at a time.
static FE_INLINE bool stillNamed(const char *name, const char *kept) { return std::strcmp(name, kept) == 0; }

uint32_t intern(const char *s, size_t n) { return intern(std::string(s, n)); }

FE_HOT uint32_t intern(const char *name)
{
    // Natives name members with the same few literals again and again (each
    // message a host hands out is filled this way): a small table by address
    // answers those without building and hashing a string.
    struct Seen { const char *at; const char *kept; uint32_t sym; };
    static Seen seen[64];
    Seen &slot = seen[addressSlot(name)];
    if (slot.at == name && stillNamed(name, slot.kept)) return slot.sym;
    uint32_t sym = intern(std::string(name));
    slot = {name, internName(name), sym};
    return sym;
}

// No range check: sym must come from intern. A later intern may move the strings, so the reference
// should not be kept across one.
const std::string &symName(uint32_t sym) { return symNames()[sym]; }

const char *valueName(const Value &v)
{
    // aux holds the symbol id plus one, leaving 0 for "no name"; aux 1 gives "constructor".
    if (v.aux == 0 || v.aux > symNames().size()) return "";
    return symNames()[v.aux - 1].c_str();
}

// ---- classes -------------------------------------------------------------------

// One class's layout, its parent's being current.
static void layoutOne(Class *c)
{
    c->layout.clear();
    c->slotOf.clear();
    if (Class *p = c->parentClass()) c->layout = p->layout;
    for (auto &f : c->ownFields) c->layout.push_back(f);
    // The most derived declaration of a name wins.
    for (size_t i = 0; i < c->layout.size(); i++) {
        c->slotOf[c->layout[i].sym] = static_cast<int>(i);
        c->layout[i].init.aux = nameTag(c->layout[i].sym);
    }
    c->layoutEpoch = g_classEpoch;
    static uint32_t shapes = 0;
    c->shape = ++shapes;
}

FE_HOT void classLayout(Class *c)
{
    if (c->layoutEpoch == g_classEpoch) return;
    // Parents first, without recursion: a script may make a long chain of classes.
    std::vector<Class *> stale;
    for (Class *k = c; k && k->layoutEpoch != g_classEpoch; k = k->parentClass()) stale.push_back(k);
    for (size_t i = stale.size(); i-- > 0;) layoutOne(stale[i]);
}

// The nearest class wins. The result heads a chain of overloads, from which the caller still has
// to pick.
Func *findMethod(Class *c, uint32_t sym, bool isStatic)
{
    for (; c; c = c->parentClass()) {
        auto &table = isStatic ? c->smethods : c->methods;
        auto it = table.find(sym);
        if (it != table.end()) return it->second;
    }
    return nullptr;
}

FE_HOT Func *destructorOf(Class *c)
{
    if (c->dtorEpoch != g_classEpoch) {
        c->dtor = findMethod(c, sym::destructor, false);
        c->dtorEpoch = g_classEpoch;
    }
    return c->dtor;
}

StaticVar *findStatic(Class *c, uint32_t sym, Class **owner)
{
    for (; c; c = c->parentClass()) {
        auto it = c->statics.find(sym);
        if (it != c->statics.end()) {
            // Reports the declaring class, which access checks need, and is written only on a hit.
            if (owner) *owner = c;
            return &it->second;
        }
    }
    return nullptr;
}

// A class counts as a subclass of itself; a null c gives false.
bool isSubclass(Class *c, Class *base)
{
    for (; c; c = c->parentClass())
        if (c == base) return true;
    return false;
}

// ---- objects -------------------------------------------------------------------

FE_HOT Script *Obj::script() const { return static_cast<Class *>(klass)->script; }

// A pooled block is poisoned while it waits, so that the sanitizer build
// still reports a use of an object after it was freed.
static size_t pooledBytes(uint8_t block) { return sizeof(Obj) + sizeof(Value) * block; }

FE_HOT void objFree(Obj *o)
{
    uint8_t block = o->block;
    Heap &h = o->script()->heap;
    o->~Obj();
    if (block == kNoPool || h.objPooled[block] == Heap::kPoolDepth) {
        ::operator delete(o);
        return;
    }
    void *mem = o;
    *static_cast<void **>(mem) = h.objPool[block];
    h.objPool[block] = mem;
    h.objPooled[block]++;
    ASAN_POISON_MEMORY_REGION(mem, pooledBytes(block));
}

Heap::~Heap()
{
    for (uint32_t block = 0; block < kPooledFields; block++) {
        while (void *mem = objPool[block]) {
            ASAN_UNPOISON_MEMORY_REGION(mem, pooledBytes(static_cast<uint8_t>(block)));
            objPool[block] = *static_cast<void **>(mem);
            ::operator delete(mem);
        }
    }
}

static void *newBlock(size_t bytes)
{
    void *mem = ::operator new(bytes, std::nothrow);
    if (!mem) outOfMemory("an object", bytes);
    return mem;
}

// Memory for an object with nfields fields and `captures` bytes of a
// closure's captures; *block tells objFree where it goes back to.
static void *objBlock(Heap &h, uint32_t nfields, size_t captures, uint8_t *block)
{
    size_t bytes = sizeof(Obj) + captures + sizeof(Value) * nfields;
    *block = kNoPool;
    if (captures != 0 || nfields >= Heap::kPooledFields) return newBlock(bytes);
    *block = static_cast<uint8_t>(nfields);
    void *mem = h.objPool[nfields];
    if (!mem) return newBlock(bytes);
    ASAN_UNPOISON_MEMORY_REGION(mem, bytes);
    h.objPool[nfields] = *static_cast<void **>(mem);
    h.objPooled[nfields]--;
    return mem;
}

// An object, its fields and a closure's captures are one allocation. A
// closure is left to closureTrack, when its upvalues are in place.
FE_HOT Obj *objNew(Script *s, Class *c, int closureUpvals)
{
    classLayout(c);
    uint32_t nfields = static_cast<uint32_t>(c->layout.size());
    size_t captures = closureUpvals < 0 ? 0 : sizeof(ClosureData) + sizeof(Value) * closureUpvals;
    uint8_t block;
    void *mem = objBlock(s->heap, nfields, captures, &block);
    Obj *o = new (mem) Obj();
    o->block = block;
    o->nfields = nfields;
    o->shape = c->shape;
    if (closureUpvals >= 0) {
        o->isClosure = true;
        o->closure()->self = mkVoid();
        o->nupvals = static_cast<uint16_t>(closureUpvals);
        for (int i = 0; i < closureUpvals; i++) o->closure()->upvals()[i] = mkVoid();
    }
    static long nextOid = 1;
    o->name = c->name;
    o->oid = nextOid++;
    o->odata = nullptr;
    o->refcount = 1;
    o->klass = c;
    o->destructed = false;
    o->dying = false;
    Value *fields = o->fields();
    for (uint32_t i = 0; i < o->nfields; i++) {
        const Value &init = c->layout[i].init;
        if (init.type == T_ARR) {
            fields[i] = mkArr(arrCopy(vArr(init)));
            fields[i].flags = init.flags;
        } else {
            fields[i] = init;
            incref(fields[i]);
        }
    }
    o->extra = nullptr;
    if (closureUpvals < 0) {
        Heap *saved = t_heap;
        t_heap = &s->heap;
        gcTrack(&o->gc, GC_OBJ);
        t_heap = saved;
    }
    return o;
}

static bool isContainer(const Value &v)
{
    return v.type == T_ARR || v.type == T_CELL || (v.type == T_OBJ && v.data.oval);
}

// A closure without fields whose self and upvalues are no containers can
// never be part of a cycle: copied upvalues and self do not change, and a
// cell would be a container.
void closureTrack(Script *s, Obj *o)
{
    ClosureData *cd = o->closure();
    bool acyclic = o->nfields == 0 && !isContainer(cd->self);
    for (uint16_t i = 0; acyclic && i < o->nupvals; i++) acyclic = !isContainer(cd->upvals()[i]);
    Heap *saved = t_heap;
    t_heap = &s->heap;
    if (acyclic) gcTrackAcyclic(&o->gc, GC_OBJ);
    else gcTrack(&o->gc, GC_OBJ);
    t_heap = saved;
}

FE_HOT int objSlot(Obj *o, uint32_t sym)
{
    Class *c = static_cast<Class *>(o->klass);
    classLayout(c);
    int slot = -1;
    size_t n = c->layout.size();
    if (n <= 8) {
        // The few fields most classes have are searched in place, the most
        // derived first as in slotOf: cheaper than hashing, whose bucket is a
        // division. Natives naming members and members that are no fields
        // come here on every access.
        for (size_t i = n; i-- > 0;)
            if (c->layout[i].sym == sym) {
                slot = static_cast<int>(i);
                break;
            }
    } else {
        auto it = c->slotOf.find(sym);
        if (it != c->slotOf.end()) slot = it->second;
    }
    if (slot < 0 || static_cast<uint32_t>(slot) >= o->nfields) return -1;
    return slot;
}

FE_HOT void extrasAdd(Extras **e, FeriteVariable *v)
{
    Extras *x = *e;
    if (!x || x->count == x->capacity) {
        uint32_t capacity = x ? x->capacity * 2 : 2;
        size_t bytes = offsetof(Extras, vars) + sizeof(FeriteVariable *) * capacity;
        x = static_cast<Extras *>(std::realloc(x, bytes));
        if (!x) outOfMemory("an object's members", bytes);
        if (!*e) x->count = 0;
        x->capacity = capacity;
        *e = x;
    }
    x->vars[x->count++] = v;
}

// A symbol's name as internName keeps it, made once per symbol.
FE_HOT static const char *keptName(uint32_t sym)
{
    static std::vector<const char *> kept;
    if (sym >= kept.size()) kept.resize(symNames().size(), nullptr);
    const char *&k = kept[sym];
    if (!k) k = internName(symNames()[sym].c_str());
    return k;
}

// Attached members are named by internName's copies (ferite_object_set_var
// gives them one), so comparing the addresses compares the names.
FE_HOT FeriteVariable *objExtra(Obj *o, uint32_t sym)
{
    if (!o->extra) return nullptr;
    const char *n = keptName(sym);
    for (FeriteVariable *v : *o->extra)
        if (v->vname == n) return v;
    return nullptr;
}

// Releases what an object holds; the object's memory itself goes later, when
// nothing on the machine can still point into it.
FE_HOT void objClear(Obj *o)
{
    Value *fields = o->fields();
    uint32_t n = o->nfields;
    o->nfields = 0;
    for (uint32_t i = 0; i < n; i++) decref(fields[i]);
    if (o->extra) {
        Extras *extra = o->extra;
        o->extra = nullptr;
        for (FeriteVariable *v : *extra) {
            decref(asValue(v));
            varFree(v);
        }
        std::free(extra);
    }
    if (o->isClosure) {
        ClosureData *cd = o->closure();
        uint16_t n = o->nupvals;
        o->isClosure = false;
        o->nupvals = 0;
        for (uint16_t i = 0; i < n; i++) decref(cd->upvals()[i]);
        decref(cd->self);
    }
}

FE_HOT void objRelease(Obj *o)
{
    if (o->dying) return;
    o->dying = true;
    Script *s = o->script();
    s->pendingFree.push_back(o);
    s->heap.attention = true;
}

FE_HOT static void objDestroy(Obj *o)
{
    gcUntrack(&o->gc);
    objClear(o);
    objFree(o);
}

FE_HOT bool runDestructor(Script *s, Obj *o)
{
    if (o->destructed) return true;
    o->destructed = true;
    Func *d = destructorOf(static_cast<Class *>(o->klass));
    if (!d) return true;
    Func *pick = nullptr;
    for (Func *g = d; g && !pick; g = g->nextOverload())
        if (g->params.empty()) pick = g;
    if (!pick) return true;
    o->refcount++;
    Value self = mkVoid();
    self.type = T_OBJ;
    self.data.oval = o;
    try {
        Value r = callFunction(s, pick, self, nullptr, 0, nullptr);
        decref(r);
    } catch (ScriptError &) {
        // A destructor's error has nowhere to go; the log keeps it.
    } catch (RunHalted &) {
    }
    // A destructor may have stored self somewhere; then the object lives on.
    return --o->refcount == 0;
}

FE_HOT void drainPending(Script *s)
{
    while (!s->pendingFree.empty()) {
        Obj *o = s->pendingFree.back();
        s->pendingFree.pop_back();
        if (o->refcount > 0) { o->dying = false; continue; }
        if (!runDestructor(s, o)) { o->dying = false; continue; }
        objDestroy(o);
    }
}


// ---- functions and classes ------------------------------------------------------

Func *funcNew(Script *s, const std::string &name, int type)
{
    // Value-initialised: every public field and flag starts at zero or null.
    Func *f = new Func();
    f->name = strdup(name.c_str());
    f->type = type;
    f->script = s;
    f->access = ACC_PUBLIC;
    s->funcs.push_back(f);
    return f;
}

Class *classNew(Script *s, const std::string &name, Namespace *ns, Class *parent)
{
    Class *c = new Class();
    c->name = strdup(name.c_str());
    c->parent = parent;
    // Without a namespace the class belongs to the script's main one, but no entry is added there,
    // so nsGet won't find it.
    c->container = ns ? ns : s->main;
    c->script = s;
    c->ns = ns ? ns : s->main;
    s->classes.push_back(c);
    if (ns) {
        NsEntry *e = nsAdd(ns, name);
        e->cls = c;
        e->bucket.type = FENS_CLS;
        e->bucket.data = c;
    }
    // Makes every existing layout stale; each is rebuilt when next asked for.
    g_classEpoch++;
    return c;
}

// ---- namespaces ------------------------------------------------------------------

Namespace *nsNew(Script *s, const std::string &name, Namespace *parent)
{
    Namespace *ns = new Namespace();
    ns->name = strdup(name.c_str());
    ns->container = parent;
    ns->script = s;
    s->namespaces.push_back(ns);
    // A null parent makes a root namespace, which is listed in the script but has no entry
    // anywhere.
    if (parent) {
        NsEntry *e = nsAdd(static_cast<Namespace *>(parent), name);
        e->ns = ns;
        e->bucket.type = FENS_NS;
        e->bucket.data = ns;
    }
    return ns;
}

NsEntry *nsGet(Namespace *ns, const std::string &name)
{
    auto it = ns->entries.find(name);
    return it == ns->entries.end() ? nullptr : it->second;
}

NsEntry *nsAdd(Namespace *ns, const std::string &name)
{
    NsEntry *e = new NsEntry();
    e->name = name;
    e->bucket.type = 0;
    e->bucket.data = nullptr;
    // A repeated name now leads to the new entry, while order keeps both.
    ns->entries[name] = e;
    ns->order.push_back(e);
    return e;
}

// ---- boundary variables ----------------------------------------------------------

// Variable names are few and fixed (result kinds, member names), so they are
// kept once for the life of the process rather than copied into each variable.
FE_HOT const char *internName(const char *name)
{
    static std::unordered_set<std::string> names;
    // Natives pass the same few literals again and again: a small table by
    // address answers those without hashing the text.
    struct Seen { const char *at; const char *kept; };
    static Seen seen[64];
    if (!name) name = "";
    Seen &slot = seen[addressSlot(name)];
    if (slot.at == name && stillNamed(name, slot.kept)) return slot.kept;
    const char *kept = names.emplace(name).first->c_str();
    slot = {name, kept};
    return kept;
}

// A plain list from a global, so the pooled variables stay reachable until released.
VarPool g_varPool = {nullptr, 0};

FeriteVariable *varAlloc()
{
    auto *v = static_cast<FeriteVariable *>(std::malloc(sizeof(FeriteVariable)));
    if (!v) outOfMemory("a variable", sizeof(FeriteVariable));
    return v;
}

void varPoolRelease()
{
    while (FeriteVariable *v = g_varPool.head) {
        g_varPool.head = static_cast<FeriteVariable *>(v->data.pval);
        std::free(v);
    }
    g_varPool.count = 0;
}

void cellDestroy(Cell *c)
{
    gcUntrack(&c->gc);
    // The value is taken out and released last, so whatever that sets off no longer finds the cell
    // tracked.
    Value v = c->v;
    delete c;
    decref(v);
}

}  // namespace fe
