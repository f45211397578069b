// The engine's run-time representation: values, strings, arrays, objects,
// classes, functions, namespaces and the script. Every public structure of
// ferite.h is the leading part of one of these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "ferite.h"

// The machine's hottest helpers are inlined wherever they are used: the
// dispatch loop is too large for the compiler to choose that by itself.
#define FE_INLINE inline __attribute__((always_inline))
// What a host's loop runs on every frame or message beside the dispatch loop
// (making, filling and letting go of objects, natives' arguments and members)
// is marked hot, so the compiler lays it out in one place: spread among the
// code run once, those few hundred bytes each would take lines of the
// instruction cache that the host's libraries then lose.
#define FE_HOT __attribute__((hot))

namespace fe {

// The value model.
//
// A Value is two words: a first word of flags, type tag, kind and aux, and a
// second word of data (FeriteVariableData). Its layout is the head of the
// public FeriteVariable, so a registered variable serves in place as the
// storage of a namespace variable, and an array element (Elem) can be handed
// out as a variable.
//
// The type tags are the public F_VAR_* ones (void, number as an integer or a
// double, string, object, namespace, class, array, boolean) and two that never
// reach natives: T_REF, a reference to a storage place, which the machine
// passes for assignment targets and arguments (see RefKind), and T_CELL, a
// local captured by a closure (a Cell the frame and the closures share).
//
// Flags belong to the storage, not the value: a final variable keeps
// VF_FINAL and VF_FINALSET when values are stored into it, and values copied
// out of storage leave them behind. `aux` of stored values names the
// variable, field or key an object was read from (nameTag), for printing.
//
// Strings, arrays, objects and cells are counted (`refcount`): decref frees a
// string, an array or a cell at once when the count reaches zero; an object
// goes to the script's pendingFree list instead, and its destructor runs and
// its memory goes at the next safe point (a loop's jump back, a return),
// where no instruction still points into it. Counting leaves cycles behind;
// the collector (gc.h) finds those. Arrays are values: assigning or passing
// one shares it, and the first write to a shared array copies it first
// (arrUnique), so no other holder sees the change. Strings are shared the
// same way and are never changed while shared; one held once may grow in
// place. Numbers, booleans, classes and namespaces are plain data.
enum : uint8_t {
    T_VOID = F_VAR_VOID, T_INT = F_VAR_LONG, T_STR = F_VAR_STR, T_DBL = F_VAR_DOUBLE,
    T_OBJ = F_VAR_OBJ, T_NS = F_VAR_NS, T_CLASS = F_VAR_CLASS, T_ARR = F_VAR_UARRAY,
    T_BOOL = F_VAR_BOOL,
    T_REF = 10,   // data.pval: a storage place, of the RefKind in `state`
    T_CELL = 11,  // data.pval: a Cell*, a local captured by a closure
};

// What a reference names: the `state` byte of a T_REF value.
//
// An element reference is looked up at each use, so a callee that changes
// the array cannot leave it pointing at freed storage. Its holder is storage
// that stays where it is while the reference is out (a variable, a field), or,
// for an element of an element, a slot of the caller's frame holding the
// reference to the outer element: the chain is then followed from storage that
// stays, whatever the callee does to the arrays along it.
enum RefKind : uint8_t {
    REF_PLACE = 0,    // data.pval: a Value*, the storage of a variable (local, global, static, cell)
    REF_SLOT = 1,     // data.pval: a Value*, an array element's storage, used at once; stores follow the element rules
    REF_FIELD = 2,    // data.pval: a Value*, an object's field; while such a reference is on the stack
                      // Script::heapRefs counts it and nothing is freed, so the object cannot go
    REF_ELEMENT = 3,  // data.pval: the holder of an array (see above), aux: the position
    REF_FIELD_ELEMENT = 4,  // REF_ELEMENT whose chain starts at an object's field: counted as REF_FIELD is
};

enum : uint16_t { VF_FINAL = FE_FLAG_FINAL, VF_FINALSET = FE_FLAG_FINALSET, VF_LOCKED = VF_FINAL | VF_FINALSET };

struct Value {
    uint16_t flags;
    uint8_t type;
    uint8_t state;    // RefKind, for a T_REF
    uint32_t aux;
    FeriteVariableData data;
};
static_assert(sizeof(Value) == 16, "values are two words");

struct Str;
struct Arr;
struct Obj;
struct Class;
struct Func;
struct Namespace;
struct Script;
struct Proto;

struct Str : FeriteString {
    int32_t refcount;
    uint32_t capacity;
    uint32_t hashv;   // 0: not computed yet
};

// An element is laid out like the head of a FeriteVariable whose name is its
// key, so ferite_hash_get can hand out the element itself.
struct Elem {
    Value v;
    char *kname;   // the key's bytes (inside its Str), or null for an element without a key
    Str *key() const { return kname ? reinterpret_cast<Str *>(kname) - 1 : nullptr; }
    void setKey(Str *k) { kname = k ? k->data : nullptr; }
};

// Ordered elements, some keyed, in one block: `items` is the first element and
// may lie after the block's start (`store`), so taking an element from the
// front or putting one there costs no move. `index` maps keys to their slots
// in the block once an array holds enough keys for a linear scan to cost more
// than a table.
struct KeyIndex;
enum GcKind : uint8_t { GC_ARR, GC_OBJ, GC_CELL };
// A container's place in its heap's lists (gc.h), and the collector's working count.
struct GcHeader {
    GcHeader *gcprev, *gcnext;
    int32_t gcrefs;
    uint8_t kind;
    uint8_t gcflags;
};

struct Arr : FeriteUnifiedArray {
    int32_t refcount;
    int32_t capacity;   // slots from `store` on
    Elem *items;
    Elem *store;
    int32_t nkeys;
    KeyIndex *index;
    GcHeader gc;
};

struct Cell {
    int32_t refcount;
    Value v;
    GcHeader gc;
};

// What a closure captured, in its object's block right after the object: the self
// of the function that made it and its upvalues (Obj::nupvals of them), each
// a cell it shares with that function (T_CELL) or a value it copied.
struct ClosureData {
    Value self;
    Value *upvals() { return reinterpret_cast<Value *>(this + 1); }
};

// The members attached to an object with ferite_object_set_var, in the order
// they came, in one block: an object that has any mostly has one or two (a
// host's message and its peer), and it is made and let go of on every message.
// Each variable's vname is internName's copy of the member's name.
struct Extras {
    uint32_t count, capacity;
    FeriteVariable *vars[1];
    FeriteVariable **begin() { return vars; }
    FeriteVariable **end() { return vars + count; }
};
// Adds v to *e, making or growing the block.
void extrasAdd(Extras **e, FeriteVariable *v);

constexpr uint8_t kNoPool = 0xff;

// An object's fields follow it in its block (after a closure's captures), so
// reaching one costs no load of where they are.
struct Obj : FeriteObject {
    uint32_t nfields;
    uint16_t nupvals;
    bool destructed : 1;
    bool dying : 1;
    bool isClosure : 1;   // until cleared: the closure's captures follow the object
    uint8_t block;        // the heap's pool the memory goes back to, by field count, or kNoPool
    uint32_t shape;       // its class's layout when it was made (Class::shape)
    Extras *extra;   // members attached with ferite_object_set_var, or null
    GcHeader gc;
    Script *script() const;
    ClosureData *closure() { return reinterpret_cast<ClosureData *>(this + 1); }
    Value *fields()
    {
        char *after = reinterpret_cast<char *>(this + 1);
        if (isClosure) after += sizeof(ClosureData) + sizeof(Value) * nupvals;
        return reinterpret_cast<Value *>(after);
    }
};
// The fields of an object that is no closure, as the machine's caches reach
// them: no cache holds a closure's class.
FE_INLINE Value *plainFields(Obj *o) { return reinterpret_cast<Value *>(o + 1); }

enum Access : uint8_t { ACC_PUBLIC = 0, ACC_PROTECTED = 1, ACC_PRIVATE = 2 };

struct FieldInfo {
    uint32_t sym;
    Value init;
    Access access;
    Class *owner;
};

// Parameter kinds for matching arguments: the native letters and the script types.
enum ParamKind : uint8_t { P_ANY, P_NUMBER, P_STRING, P_ARRAY, P_OBJECT, P_BOOL };

struct ParamSpec {
    ParamKind kind;
    bool byRef;
    // A native's array parameter it only reads: the caller's array is handed over
    // as it is, shared or not, where one the native may change is made the
    // caller's own first (copy on write).
    bool readOnly = false;
    // Whether an argument of this type fits: the one test of an argument's kind.
    // The types it takes, a bit per type; never a reference.
    uint16_t acceptedTypes() const
    {
        static constexpr uint16_t kAccepts[] = {
            static_cast<uint16_t>(0xFFFF & ~(1u << T_REF)),       // P_ANY
            (1u << T_INT) | (1u << T_DBL) | (1u << T_BOOL),       // P_NUMBER
            1u << T_STR, 1u << T_ARR, 1u << T_OBJ, 1u << T_BOOL,  // P_STRING, P_ARRAY, P_OBJECT, P_BOOL
        };
        return kAccepts[kind];
    }
    bool accepts(uint8_t type) const { return (acceptedTypes() >> type) & 1; }
};

// Engine-provided functions skip the FeriteVariable boundary: they take the
// machine's values directly. `self` is the container; the result is a new reference.
using InternalFn = Value (*)(Script *s, Value &self, Value *args, int argc, Obj *block);

// The most parameters a function the machine enters the short way has (Func::fastArity).
constexpr int kFastParams = 8;

struct Func : FeriteFunction {
    Script *script;
    InternalFn ifn;
    std::vector<ParamSpec> params;
    bool varargs;
    bool isDirective;
    Access access;
    Proto *proto;          // script functions
    Class *cls;            // methods: the declaring class
    // The class whose members this function reaches as its own (private ones,
    // `super`): the declaring class of a method, and for a closure made in a
    // method, that method's class.
    Class *scope;
    Namespace *ns;         // namespace functions: the namespace
    std::string sigText;   // "number,string" for messages
    // How calls enter it, worked out at the first call (a function does not
    // change once compiled). A script function whose parameters, at most
    // kFastParams of them, are all by value, the machine enters without the
    // general rules when a call passes one argument per parameter: fastArity
    // is then their count + 1, so that one comparison with the call's
    // argument count decides, and accepts[i] has a bit for each type
    // parameter i takes (ParamSpec::accepts). fastArity is 0 otherwise.
    uint8_t entry;
    uint8_t fastArity;
    uint16_t accepts[kFastParams];
    // A native taking a fixed count of parameters, at most kFastParams, has
    // its arguments checked by accepts[] the same way when a call passes one
    // per parameter: nativeArity is then their count + 1, and numberParams has
    // bit i for a number parameter. nativeArity is 0 otherwise.
    uint8_t nativeArity;
    uint8_t numberParams;
    Func *nextOverload() const { return static_cast<Func *>(next); }
};
enum : uint8_t { ENTRY_UNKNOWN = 0, ENTRY_KNOWN };

struct StaticVar {
    FeriteVariable *var;
    Access access;
};

struct Class : FeriteClass {
    Script *script;
    Namespace *ns;
    std::vector<FieldInfo> ownFields;
    std::unordered_map<uint32_t, StaticVar> statics;
    std::unordered_map<uint32_t, Func *> methods;     // instance methods, by name
    std::unordered_map<uint32_t, Func *> smethods;    // static methods and directives
    std::vector<Class *> protocols;
    bool isAbstract = false, isFinal = false, isProtocol = false, isClosure = false;
    bool hasStaticCtor = false;
    // The destructor its objects run, as findMethod gave it when g_classEpoch was dtorEpoch.
    Func *dtor = nullptr;
    uint64_t dtorEpoch = 0;
    // Full field layout including parents; rebuilt when any class changes. Each
    // layout made has a shape of its own, never 0, which the objects made with
    // it keep: the machine's caches find a field by its object's shape.
    uint64_t layoutEpoch = 0;
    uint32_t shape = 0;
    std::vector<FieldInfo> layout;
    std::unordered_map<uint32_t, int> slotOf;
    Class *parentClass() const { return static_cast<Class *>(parent); }
};

struct NsEntry {
    FeriteNamespaceBucket bucket;   // type + data for ferite_find_namespace
    FeriteVariable *var = nullptr;
    Func *fn = nullptr;
    Class *cls = nullptr;
    Namespace *ns = nullptr;
    std::string name;
};

struct Namespace : FeriteNamespace {
    Script *script;
    std::unordered_map<std::string, NsEntry *> entries;
    std::vector<NsEntry *> order;
};

// Symbols: interned member names, compared as integers on the hot path.
uint32_t intern(const std::string &s);
uint32_t intern(const char *s, size_t n);
uint32_t intern(const char *name);   // a name natives pass, often the same literal
const std::string &symName(uint32_t sym);

// An object without toString prints with the name of the variable, field or
// key it was read from. Storage keeps that name in `aux` (symbol + 1) and a
// value read from it carries it along; 0 is no name. (References use `aux`
// for an element's position instead; they are never printed.)
inline uint32_t nameTag(uint32_t sym) { return sym + 1; }
const char *valueName(const Value &v);

extern uint64_t g_classEpoch;

// Names the engine itself looks up: the symbol table starts with them, in
// this order, so their symbols are constants.
namespace sym {
enum : uint32_t { constructor, destructor, method_missing, attribute_missing, toString, hash, invoke, str, num };
}

void objFree(Obj *o);

// ---- value helpers ---------------------------------------------------------

// A value of the type without flags, kind or name: its first word in one store
// (the type is its third byte).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && offsetof(Value, type) == 2, "the first word's layout");
FE_INLINE Value mkTyped(uint8_t type)
{
    Value v;
    uint64_t head = static_cast<uint64_t>(type) << 16;
    std::memcpy(&v, &head, sizeof head);
    v.data.lval = 0;
    return v;
}
// A copy of a value that was stored a moment ago (the top of the stack) a word
// at a time: the handler that stored it wrote two words, and one load of the
// whole could not be forwarded from them, which stalls the load until they reach
// the cache.
FE_INLINE Value wordwise(const Value &v)
{
    uint64_t head;
    std::memcpy(&head, &v, sizeof head);
    Value r;
    std::memcpy(&r, &head, sizeof head);
    r.data = v.data;
    return r;
}
// The value without its storage's flags, the first word masked in one step.
FE_INLINE Value unflagged(Value v)
{
    uint64_t head;
    std::memcpy(&head, &v, sizeof head);
    head &= ~uint64_t(0xFFFF);
    std::memcpy(&v, &head, sizeof head);
    return v;
}
inline Value mkVoid() { return mkTyped(T_VOID); }
inline Value mkInt(long i) { Value v = mkTyped(T_INT); v.data.lval = i; return v; }
inline Value mkDbl(double d) { Value v = mkTyped(T_DBL); v.data.dval = d; return v; }
inline Value mkBool(bool b) { Value v = mkTyped(T_BOOL); v.data.lval = b ? 1 : 0; return v; }
inline Value mkNull() { Value v = mkTyped(T_OBJ); v.data.oval = nullptr; return v; }
inline Value mkClass(Class *c) { Value v = mkTyped(T_CLASS); v.data.cval = c; return v; }
inline Value mkNs(Namespace *n) { Value v = mkTyped(T_NS); v.data.nval = n; return v; }
inline Value mkRef(Value *p) { Value v = mkTyped(T_REF); v.data.pval = p; return v; }

inline Str *vStr(const Value &v) { return static_cast<Str *>(v.data.sval); }
inline Arr *vArr(const Value &v) { return static_cast<Arr *>(v.data.aval); }
inline Obj *vObj(const Value &v) { return static_cast<Obj *>(v.data.oval); }
inline Class *vClass(const Value &v) { return static_cast<Class *>(v.data.cval); }
inline Namespace *vNs(const Value &v) { return static_cast<Namespace *>(v.data.nval); }
inline Value *vRef(const Value &v) { return static_cast<Value *>(v.data.pval); }
inline Cell *vCell(const Value &v) { return static_cast<Cell *>(v.data.pval); }

// The storage a reference names (RefKind): an element reference whose
// element is gone reads as void, and refWrite gives null for it.
extern Value g_voidSlot;
struct Arr;
inline Value *refRead(const Value &r);
Value *refWrite(const Value &r);   // null when the element no longer exists

void strFree(Str *s);
// Freeing an array or a cell releases what it holds; a container that goes
// with it is queued rather than freed by recursion, so any depth of nesting
// frees in constant C stack (release.cpp).
void arrFree(Arr *a);
void objRelease(Obj *o);
void cellFree(Cell *c);
void arrDestroy(Arr *a);    // frees one array now; its elements go through decref
void cellDestroy(Cell *c);

// Under an execution budget, the running script's strings and arrays draw on its
// allowance of bytes (budget.cpp; memoryBudgeted() in gc.h tells whether they must).
void allowanceChargeString(size_t bytes);   // throws BudgetExhausted
void allowanceChargeArray(size_t bytes);    // marks the allowance overdrawn

constexpr unsigned REFCOUNTED = (1u << T_STR) | (1u << T_ARR) | (1u << T_OBJ) | (1u << T_CELL);

FE_INLINE void incref(const Value &v)
{
    if ((1u << v.type) & REFCOUNTED) {
        switch (v.type) {
        case T_STR: vStr(v)->refcount++; break;
        case T_ARR: vArr(v)->refcount++; break;
        case T_OBJ: if (v.data.oval) v.data.oval->refcount++; break;
        case T_CELL: vCell(v)->refcount++; break;
        }
    }
}

FE_INLINE void decref(const Value &v)
{
    if ((1u << v.type) & REFCOUNTED) {
        switch (v.type) {
        case T_STR: if (--vStr(v)->refcount == 0) strFree(vStr(v)); break;
        case T_ARR: if (--vArr(v)->refcount == 0) arrFree(vArr(v)); break;
        case T_OBJ: if (v.data.oval && --v.data.oval->refcount == 0) objRelease(vObj(v)); break;
        case T_CELL: if (--vCell(v)->refcount == 0) cellFree(vCell(v)); break;
        }
    }
}

// Copies a value into storage that held `dst`: the flags of the storage stay.
FE_INLINE void setValue(Value &dst, const Value &src)
{
    incref(src);
    Value old = dst;
    dst.type = src.type;
    dst.data = src.data;
    decref(old);
}

// Whether Script::heapRefs counts the reference r.
inline bool holdsObject(const Value &r) { return r.state == REF_FIELD || r.state == REF_FIELD_ELEMENT; }

// An element reference whose holder is itself a reference (a chain) is read
// from the top of the chain, storage that stays, down one level a turn. It is
// done without a call: this is inlined all over the dispatch loop, where a call
// would cost registers in every handler, and chains are short.
FE_INLINE Value *refRead(const Value &r)
{
    if (r.state < REF_ELEMENT) return vRef(r);
    int depth = 0;
    const Value *top = &r;
    while (vRef(*top)->type == T_REF) {
        top = vRef(*top);
        depth++;
    }
    Value *av = vRef(*top);
    for (int d = depth; d >= 0; d--) {
        const Value *link = &r;
        for (int i = 0; i < d; i++) link = vRef(*link);
        if (av->type != T_ARR || link->aux >= static_cast<uint32_t>(vArr(*av)->size)) return &g_voidSlot;
        av = &vArr(*av)->items[link->aux].v;
    }
    return av;
}

// ---- strings -----------------------------------------------------------------

// Lengths are 32-bit counts.
constexpr size_t kMaxStringLength = 0xFFFFFFF0u;

Str *strNew(const char *data, size_t len);
Str *strNewCap(size_t cap);
Str *strFromStd(const std::string &s);
inline Value mkStr(Str *s) { Value v = mkTyped(T_STR); v.data.sval = s; return v; }   // takes the reference
uint32_t hashBytes(const char *data, size_t len);
// hashBytes of the string, kept in it
FE_INLINE uint32_t strHash(Str *s) { return s->hashv ? s->hashv : (s->hashv = hashBytes(s->data, s->length)); }
inline bool strEq(const Str *a, const Str *b)
{
    return a->length == b->length && (a == b || std::memcmp(a->data, b->data, a->length) == 0);
}
Str *strConcat(Str *a, const char *b, size_t blen);   // consumes a's reference when it can grow in place
// Adds b to a where a lies: false when a is shared or has no room.
FE_INLINE bool strAppendInPlace(Str *a, const char *b, size_t blen)
{
    size_t need = static_cast<size_t>(a->length) + blen;
    if (a->refcount != 1 || need > a->capacity) return false;
    std::memcpy(a->data + a->length, b, blen);
    a->length = static_cast<unsigned>(need);
    a->data[need] = 0;
    a->hashv = 0;
    return true;
}
// A new a + b, with room to grow by half again.
FE_INLINE Str *strJoinRoomy(const Str *a, const char *b, size_t blen)
{
    size_t need = static_cast<size_t>(a->length) + blen;
    Str *s = strNewCap(need < 16 ? 16 : need + need / 2);
    std::memcpy(s->data, a->data, a->length);
    std::memcpy(s->data + a->length, b, blen);
    s->length = static_cast<unsigned>(need);
    s->data[need] = 0;
    return s;
}
inline std::string strStd(const Str *s) { return std::string(s->data, s->length); }

// ---- arrays ------------------------------------------------------------------

Arr *arrNew(int capacity = 0);
inline Value mkArr(Arr *a) { Value v = mkTyped(T_ARR); v.data.aval = a; return v; }
Arr *arrCopy(Arr *a);                        // a fresh array sharing the elements' values
Arr *arrSeparate(Value &slot);               // the shared array in slot, now a copy of its own
FE_INLINE Arr *arrUnique(Value &slot)        // the array in slot, copied first if shared
{
    Arr *a = vArr(slot);
    return a->refcount > 1 ? arrSeparate(slot) : a;
}
void arrAppend(Arr *a, const Value &v, Str *key);   // copies v; key reference is taken
// arrAppend without a key, inline while the block has room after the elements.
FE_INLINE void arrPush(Arr *a, const Value &v)
{
    Elem *end = a->items + a->size;
    if (end == a->store + a->capacity) {
        arrAppend(a, v, nullptr);
        return;
    }
    end->v = wordwise(v);
    end->v.flags = 0;
    incref(v);
    end->kname = nullptr;
    a->size++;
}
int arrFindKey(Arr *a, const char *key, size_t len);
int arrFindStr(Arr *a, Str *key);   // the same, with the hash the string keeps
bool arrDelete(Arr *a, int index);
void arrInsert(Arr *a, int index, const Value &v, Str *key);   // before index; copies v, takes the key reference

// ---- objects and classes -------------------------------------------------------

// Fields at their initial values; no constructor. With closureUpvals, room
// for a closure's captures too (void until the closure is made), and the
// collector learns of it from closureTrack once they are in place.
Obj *objNew(Script *s, Class *c, int closureUpvals = -1);
void closureTrack(Script *s, Obj *o);
void classLayout(Class *c);                  // refreshes c->layout when classes changed
int objSlot(Obj *o, uint32_t sym);           // -1 when missing
FeriteVariable *objExtra(Obj *o, uint32_t sym);
Func *findMethod(Class *c, uint32_t sym, bool isStatic);
Func *destructorOf(Class *c);   // findMethod's destructor, kept in the class
StaticVar *findStatic(Class *c, uint32_t sym, Class **owner);
bool isSubclass(Class *c, Class *base);

// ---- functions and classes --------------------------------------------------------

Func *funcNew(Script *s, const std::string &name, int type);
// A class; with a namespace it is also entered there under its name.
Class *classNew(Script *s, const std::string &name, Namespace *ns, Class *parent);

// ---- namespaces -----------------------------------------------------------------

Namespace *nsNew(Script *s, const std::string &name, Namespace *parent);
NsEntry *nsGet(Namespace *ns, const std::string &name);
NsEntry *nsAdd(Namespace *ns, const std::string &name);

// ---- variables at the boundary ------------------------------------------------------

// Natives make a variable for every result; a free list, threaded through the
// variables' data, keeps that from costing a malloc each time.
struct VarPool {
    FeriteVariable *head;
    int count;
};
extern VarPool g_varPool;
FeriteVariable *varAlloc();
const char *internName(const char *name);
void varPoolRelease();

FE_INLINE FeriteVariable *varNew(const char *name, bool copyName)
{
    const char *kept = copyName ? internName(name) : name ? name : "";
    FeriteVariable *v = g_varPool.head;
    if (__builtin_expect(v != nullptr, 1)) {
        g_varPool.head = static_cast<FeriteVariable *>(v->data.pval);
        g_varPool.count--;
    } else {
        v = varAlloc();
    }
    v->flags = 0;
    v->type = T_VOID;
    v->state = 0;
    v->reserved = 0;
    v->data.lval = 0;
    v->vname = const_cast<char *>(kept);
    return v;
}

FE_INLINE void varFree(FeriteVariable *v)
{
    if (g_varPool.count < 4096) {
        v->data.pval = g_varPool.head;
        g_varPool.head = v;
        g_varPool.count++;
    } else {
        std::free(v);
    }
}
inline Value &asValue(FeriteVariable *v) { return *reinterpret_cast<Value *>(v); }

}  // namespace fe
