// The dispatch loop. Script-to-script calls push a frame and stay in this
// loop; only calls the engine makes on its own behalf (toString, destructors,
// attribute_missing, natives calling back) nest a new loop on the C stack.
#include <cmath>
#include <cstdlib>
#include <sys/mman.h>
#include "ast.h"
#include "compiler.h"
#include "memory.h"
#include "ops.h"
#include "vm.h"

namespace fe {

static const size_t kStackValues = size_t(1) << 21;

// The stack is mapped rather than allocated: it must never move (references
// point into it), and pages the script never reaches cost nothing.
void vmInit(Script *s)
{
    void *mem = mmap(nullptr, sizeof(Value) * kStackValues, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) outOfMemory("a script's stack", sizeof(Value) * kStackValues);
    s->stack = static_cast<Value *>(mem);
    s->stackEnd = s->stack + kStackValues;
    s->sp = s->stack;
    s->frames.reserve(kMaxDepth + 16);
}

void vmFree(Script *s)
{
    while (s->sp > s->stack) decref(*--s->sp);
    munmap(s->stack, sizeof(Value) * kStackValues);
    s->stack = s->sp = s->stackEnd = nullptr;
}

Value leaveRare(Script *s, Frame &fr, Value result)
{
    if (fr.rare & FR_OPEN_CELLS) {
        for (int i = 0; i < fr.proto->nparams; i++) {
            if (fr.base[i].type != T_CELL || !cellOpen(vCell(fr.base[i]))) continue;
            Cell *c = vCell(fr.base[i]);
            Value v = *refRead(c->v);
            v.flags = 0;
            incref(v);
            c->v = v;
        }
    }
    if (fr.rare & FR_CTOR) result = constructed(fr.ctorObj, result);
    if ((fr.rare & FR_CLOSURE) && --fr.closureObj->refcount == 0) objRelease(fr.closureObj);
    if (fr.rare & FR_RECIPIENT) {
        Value b = mkNull();
        b.data.oval = fr.recipient;
        decref(b);
    }
    if (fr.rare & FR_EXTRA) decref(mkArr(fr.extraArgs));
    if (fr.rare & FR_HANDLERS) s->handlers.resize(fr.handlerBase);
    if (fr.rare & FR_HEAP_REFS) s->heapRefs -= fr.heapRefs;
    return result;
}

void dropFrames(Script *s, size_t depth)
{
    while (s->frames.size() > depth) {
        popFrame(s, mkVoid());
        decref(*--s->sp);
    }
}

// Finds the innermost handler for the error being raised, unwinding frames
// down to `stopDepth`. False when the error leaves this loop.
static bool unwind(Script *s, size_t stopDepth)
{
    while (s->frames.size() > stopDepth) {
        Frame &fr = s->frames.back();
        if ((fr.rare & FR_HANDLERS) && static_cast<int>(s->handlers.size()) > fr.handlerBase) {
            Handler h = s->handlers.back();
            s->handlers.pop_back();
            while (s->sp > h.sp) decref(*--s->sp);
            fr.pc = h.target;
            s->errorLog.clear();
            // References into objects given up on the way out are no longer held.
            int held = 0;
            for (Value *v = s->stack; v < s->sp; v++) {
                const Value &r = v->type == T_CELL ? vCell(*v)->v : *v;
                if (r.type == T_REF && holdsObject(r)) held++;
            }
            s->heapRefs = held;
            return true;
        }
        appendTrace(s, fr);
        popFrame(s, mkVoid());
        decref(*--s->sp);
    }
    return false;
}

// Under a budget every loop's jump back comes here to count a turn, so the
// budget keeps the attention word set.
FE_HOT static void safePoint(Script *s)
{
    if (s->stopRequested) haltForStop(s);
    if (s->heapRefs != 0) return;
    if (!s->pendingFree.empty()) drainPending(s);
    if (gcDue(s->heap)) gcStep(s, &s->heap);
    // Destructors run here may have released more objects or made more containers.
    s->heap.attention = s->budget || !s->pendingFree.empty() || gcDue(s->heap);
    // A stop asked for while the flag was being worked out is not lost.
    if (s->stopRequested) {
        s->heap.attention = 1;
        haltForStop(s);
    }
}

// A number takes an integer or a double alike.
constexpr unsigned kNumbers = (1u << T_INT) | (1u << T_DBL);

static inline void assignFast(Script *s, Value &dst, const Value &src)
{
    if (!(dst.flags & VF_LOCKED)) {
        if (dst.type == src.type) {
            if ((1u << dst.type) & REFCOUNTED) setValue(dst, src);
            else dst.data = src.data;
            return;
        }
        if (((1u << dst.type) & kNumbers) && ((1u << src.type) & kNumbers)) {
            dst.type = src.type;
            dst.data = src.data;
            return;
        }
    }
    assign(s, dst, src);
}

Value *writable(Script *s, const Value &ref)
{
    // A name that is a class or namespace comes as the value itself; the slot
    // holding it is the place, and indexing it fails as any non-array does.
    if (ref.type != T_REF) return const_cast<Value *>(&ref);
    Value *t = refWrite(ref);
    if (!t) raise(s, 0, "Index %u is out of array bounds", ref.aux);
    return t;
}

// Storage an indirect slot names: a cell's value, a reference's target, or the slot.
static inline Value &indirect(Value &slot)
{
    if (slot.type == T_CELL) return cellRead(vCell(slot));
    if (slot.type == T_REF) return *refRead(slot);
    return slot;
}

static inline Value &indirectW(Script *s, Value &slot)
{
    if (slot.type == T_CELL) return cellWrite(s, vCell(slot));
    if (slot.type == T_REF) return *writable(s, slot);
    return slot;
}

static void storeElement(Script *s, Value &dst, const Value &src, const Value &ref)
{
    uint8_t t = dst.type, u = src.type;
    bool num = t == T_INT || t == T_DBL;
    // An element holding an integer becomes a boolean when given one; holding a double it refuses it.
    if (t == T_VOID || t == u || (num && (u == T_INT || u == T_DBL)) || (t == T_INT && u == T_BOOL)) {
        if (dst.flags & VF_LOCKED) {
            if (dst.flags & VF_FINALSET) raise(s, 0, "Can not assign to a constant variable.");
            dst.flags |= VF_FINALSET;
        }
        setValue(dst, src);
        return;
    }
    Elem *e = reinterpret_cast<Elem *>(&dst);
    std::string where = e->kname ? "\"" + strStd(e->key()) + "\"" : std::to_string(ref.aux);
    raise(s, 0, "Trying to set variable of type %s at index %s when a variable of type %s already exists",
          typeName(src), where.c_str(), typeName(dst));
}

// `++`/`--` on a plain integer, the common case, done in place; anything else
// (another type, a final or locked variable) is left to incdec.
static inline bool stepInPlace(Value &v, int kind)
{
    if (v.type != T_INT || (v.flags & VF_LOCKED)) return false;
    unsigned long u = static_cast<unsigned long>(v.data.lval);
    v.data.lval = static_cast<long>((kind & 1) ? u - 1 : u + 1);
    return true;
}

static void incdec(Script *s, Value &v, int kind, Value *out)
{
    if (v.type != T_INT)
        raise(s, 0, "Can't %s variables of type %s", (kind & 1) ? "decrement" : "increment", typeName(v));
    Value old = v;
    if (!(v.flags & VF_FINALSET)) {
        unsigned long u = static_cast<unsigned long>(v.data.lval);
        v.data.lval = static_cast<long>((kind & 1) ? u - 1 : u + 1);
    }
    *out = kind >= 2 ? mkInt(old.data.lval) : mkInt(v.data.lval);
}

static Value toKey(Script *s, const Value &idx)
{
    if (idx.type == T_OBJ && idx.data.oval) {
        Func *h = methodFor(static_cast<Class *>(idx.data.oval->klass), sym::hash, false, nullptr, 0);
        if (h) {
            Value self = idx;
            return callFunction(s, h, self, nullptr, 0, nullptr);
        }
    }
    incref(idx);
    return idx;
}

static Value *refIndex(Script *s, Value *slot, const Value &idx, uint32_t *pos)
{
    if (slot->type != T_ARR) raise(s, 0, "You can only index assign to arrays");
    Arr *a = arrUnique(*slot);
    if (idx.type == T_INT || idx.type == T_DBL || idx.type == T_BOOL) {
        double d = idx.type == T_DBL ? idx.data.dval : static_cast<double>(idx.data.lval);
        if (a->size == 0) raise(s, 0, "Invalid index: array size is 0");
        long i = toLong(std::floor(d));
        long p = i < 0 ? i + a->size : i;
        if (p < 0 || p >= a->size) raise(s, 0, "Index %ld is out of array bounds [indexes 0 to %d]", i, a->size - 1);
        *pos = static_cast<uint32_t>(p);
        return &a->items[p].v;
    }
    if (idx.type == T_STR && idx.data.sval->length > 0) {
        Str *k = vStr(idx);
        int p = arrFindStr(a, k);
        if (p < 0) {
            k->refcount++;
            arrAppend(a, mkVoid(), k);
            p = a->size - 1;
        }
        *pos = static_cast<uint32_t>(p);
        return &a->items[p].v;
    }
    raise(s, 0, "You have provided an bad index method for the array (%s) - it could be an empty string, null object etc.",
          typeName(idx));
}

// refIndex with the index made a key first (an object by its hash()).
static Value *keyedSlot(Script *s, Value *slot, const Value &idx, uint32_t *pos)
{
    Value key = toKey(s, idx);
    Value *found;
    try {
        found = refIndex(s, slot, key, pos);
    } catch (...) {
        decref(key);
        throw;
    }
    decref(key);
    return found;
}

static Value argumentsOf(Frame &fr)
{
    Arr *a = arrNew(fr.argc);
    int np = fr.proto ? fr.proto->nparams : 0;
    for (int i = 0; i < np; i++) {
        Value v = fr.base[i];
        if (v.type == T_CELL) v = vCell(v)->v;
        if (v.type == T_REF) v = *refRead(v);
        arrAppend(a, v, nullptr);
    }
    if (Arr *extra = fr.extra())
        for (int i = 0; i < extra->size; i++) arrAppend(a, extra->items[i].v, nullptr);
    return mkArr(a);
}


static inline bool icmp(int op, long x, long y)
{
    switch (op) {
    case OP_LT: return x < y;
    case OP_LE: return x <= y;
    case OP_GT: return x > y;
    case OP_GE: return x >= y;
    case OP_EQ: return x == y;
    default: return x != y;
    }
}

// The field an instruction's cache names in o, when reading or writing it needs
// no access check; null when the cache does not apply.
static FE_INLINE Value *cachedField(IC &c, Obj *o)
{
    if (c.key == o->klass && c.epoch == g_classEpoch && c.publicField < o->nfields) return &o->fields[c.publicField];
    return nullptr;
}

// Conditions are mostly comparisons, whose booleans need no call to test.
static inline bool isTrue(const Value &v)
{
    return v.type == T_BOOL || v.type == T_INT ? v.data.lval != 0 : truthy(v);
}

// A value as pushed from storage: a new reference, without the storage's flags.
static FE_INLINE Value copyOf(const Value &v)
{
    Value c = v;
    c.flags = 0;
    incref(c);
    return c;
}

static inline bool bothNumbers(const Value &a, const Value &b)
{
    return (a.type == T_INT || a.type == T_DBL) && (b.type == T_INT || b.type == T_DBL);
}
static inline double num(const Value &v) { return v.type == T_INT ? static_cast<double>(v.data.lval) : v.data.dval; }

// Ordering of doubles; equality with doubles has a tolerance, so it is not here.
static inline bool dcmp(int op, double x, double y)
{
    switch (op) {
    case OP_LT: return x < y;
    case OP_LE: return x <= y;
    case OP_GT: return x > y;
    default: return x >= y;
    }
}


// An operator on two integers, when the result is an integer without
// overflow; false sends the caller to the general operators.
static inline __attribute__((always_inline)) bool intBinary(int op, long x, long y, Value *out)
{
    long r;
    switch (op) {
    case OP_ADD: if (__builtin_add_overflow(x, y, &r)) return false; break;
    case OP_SUB: if (__builtin_sub_overflow(x, y, &r)) return false; break;
    case OP_MUL: if (__builtin_mul_overflow(x, y, &r)) return false; break;
    case OP_DIV: if (y == 0 || y == -1) return false; r = x / y; break;
    case OP_MOD: if (y == 0 || y == -1) return false; r = x % y; break;
    case OP_BAND: r = x & y; break;
    case OP_BOR: r = x | y; break;
    case OP_BXOR: r = x ^ y; break;
    case OP_SHL: case OP_SHR: return false;
    default: *out = mkBool(icmp(op, x, y)); return true;
    }
    *out = mkInt(r);
    return true;
}


// The same for any two numbers: integers as above, and with a double among
// them the arithmetic and ordering that need no special rule.
static inline __attribute__((always_inline)) bool numBinary(int op, const Value &a, const Value &b, Value *out)
{
    if (a.type == T_INT && b.type == T_INT) return intBinary(op, a.data.lval, b.data.lval, out);
    double x, y;
    if (a.type == T_DBL && b.type == T_DBL) {
        x = a.data.dval;
        y = b.data.dval;
    } else if (bothNumbers(a, b)) {
        x = num(a);
        y = num(b);
    } else {
        return false;
    }
    switch (op) {
    case OP_ADD: *out = mkDbl(x + y); return true;
    case OP_SUB: *out = mkDbl(x - y); return true;
    case OP_MUL: *out = mkDbl(x * y); return true;
    case OP_DIV: if (y == 0.0) return false; *out = mkDbl(x / y); return true;
    case OP_LT: case OP_LE: case OP_GT: case OP_GE: *out = mkBool(dcmp(op, x, y)); return true;
    default: return false;
    }
}

// `==` or `!=` decided where it is met: two strings by their bytes, two
// objects (a null among them, as in `m != null`) by identity, as valuesEqual
// decides them; -1 for any other case.
static FE_INLINE int plainEqual(int op, const Value &a, const Value &b)
{
    if ((op != OP_EQ && op != OP_NE) || a.type != b.type) return -1;
    if (a.type == T_STR) return strEq(vStr(a), vStr(b)) == (op == OP_EQ);
    if (a.type == T_OBJ) return (a.data.oval == b.data.oval) == (op == OP_EQ);
    return -1;
}

// `a + b` for a string a on the stack, which the caller lets go of after. A
// string only the stack holds is the previous `+`'s result in a chain such as
// `line + "k" + n + ","`: the text goes on its end when it has room, and a
// copy gets room, so the chain makes one string instead of one per `+`.
static Value addToStackString(Script *s, const Value &a, const Value &b)
{
    TextPiece piece(s, b);
    Str *x = vStr(a);
    if (x->length + piece.size > kMaxStringLength) raise(s, 0, "String too long");
    if (strAppendInPlace(x, piece.data, piece.size)) {
        x->refcount++;
        return a;
    }
    return mkStr(strJoinRoomy(x, piece.data, piece.size));
}

// `onStack`: a is a value on the stack, not a variable's storage.
static Value binaryGeneric(Script *s, int op, const Value &a, const Value &b, bool onStack = false)
{
    switch (op) {
    case OP_ADD: return onStack && a.type == T_STR ? addToStackString(s, a, b) : opAdd(s, a, b);
    case OP_SUB: return opSub(s, a, b);
    case OP_MUL: return opMul(s, a, b);
    case OP_DIV: return opDiv(s, a, b);
    case OP_MOD: return opMod(s, a, b);
    case OP_EQ: return opEq(s, a, b);
    case OP_NE: return mkBool(!opEq(s, a, b).data.lval);
    case OP_LT: case OP_LE: case OP_GT: case OP_GE: return opCompare(s, op, a, b);
    default: return opBit(s, op, a, b);
    }
}

// The common call, entered without the general rules, when fastCallable
// said the function takes these arguments as its parameters, all by value. A
// reference argument is settled into the value it names. The new frame, or
// null when an argument does not fit or the stacks are full, for the general
// path to deal with. Takes over the reference in `self`.
static FE_INLINE Frame *enterFast(Script *s, Func *f, Value *args, int argc, const Value &self, Obj *ctorObj = nullptr)
{
    Proto *p = f->proto;
    if (s->frames.size() >= static_cast<size_t>(kMaxDepth) || args + p->nlocals + 256 >= s->stackEnd) return nullptr;
    bool closure = p->closureClass;
    if (closure && (self.type != T_OBJ || !self.data.oval || !vObj(self)->isClosure)) return nullptr;
    for (int i = 0; i < argc; i++) {
        Value &a = args[i];
        if ((f->accepts[i] >> a.type) & 1) continue;
        if (a.type != T_REF) return nullptr;
        if (holdsObject(a)) s->heapRefs--;
        Value v = *refRead(a);
        v.flags = 0;
        incref(v);
        a = v;
        if (!((f->accepts[i] >> a.type) & 1)) return nullptr;
    }
    if (p->objectParams) nameParameters(p, args);
    for (Value *l = args + argc; l < args + p->nlocals; l++) *l = mkVoid();
    if (!p->cellSlots.empty()) captureSlots(s, p, args);
    Frame &fr = pushFrame(s, f, args, argc, ctorObj ? FR_CTOR : 0);
    if (closure) {
        // The closure's own self is the frame's; the object itself stays held.
        fr.rare = FR_CLOSURE;
        fr.closureObj = vObj(self);
        fr.closure = fr.closureObj->closure();
        fr.self = fr.closure->self;
        incref(fr.self);
    } else {
        fr.self = self;
        if (ctorObj) fr.ctorObj = ctorObj;
    }
    return &fr;
}

// The method of the object o a call's short way may take: found through the
// call's cache and public, for a call without a block and outside a budget;
// nullptr when the call must take the general way.
static FE_INLINE Func *cachedMethod(Script *s, const IC &ic, const Ins &call, const Value &o)
{
    if (o.type != T_OBJ || !o.data.oval || (call.b & 1) || s->budget) return nullptr;
    Func *f = static_cast<Func *>(ic.lookup(o.data.oval->klass, g_classEpoch));
    return f && f->access == ACC_PUBLIC ? f : nullptr;
}

// The script method f of o, entered at once with the arguments at args. The
// frame holds its own reference to o; nullptr, with nothing held, when the
// call must take the general way.
static FE_INLINE Frame *enterMethodFast(Script *s, Func *f, const Ins &call, const Value &o, Value *args)
{
    if (!fastCallable(f, call.a)) return nullptr;
    o.data.oval->refcount++;
    if (Frame *callee = enterFast(s, f, args, call.a, o)) return callee;
    decref(o);
    return nullptr;
}

// The native method f of o called in place, as enterMethodFast enters a
// script one: the hosts' objects (servers, clients, images) are used this way
// on every frame. The receiver goes on the stack above the arguments, held, so
// that it outlives whatever the native runs and an error unwinds it with them.
// False, with the stack as it was, when the call must take the general way.
static FE_INLINE bool callMethodNativeFast(Script *s, Func *f, const Ins &call, const Value &o, Value *args)
{
    if (f->proto) return false;
    Value self = o;
    self.data.oval->refcount++;
    *s->sp++ = self;
    if (callNativeInPlace(s, f, self, args, call.a)) {
        decref(self);
        return true;
    }
    s->sp--;
    decref(self);
    return false;
}

// Stores v into an array's element when it needs none of the element rules:
// the element is of v's own type, or void, and neither is an array.
static inline bool storePlain(Value &el, const Value &v)
{
    if (el.flags != 0 || v.type == T_ARR) return false;
    if (el.type == v.type && !((1u << v.type) & REFCOUNTED)) {
        el.data = v.data;
        return true;
    }
    if (el.type != v.type && el.type != T_VOID) return false;
    setValue(el, v);
    return true;
}

// `a[i] = v` for an array held once and an element in range that storePlain
// takes; false for the full store.
static inline bool storeIndexFast(Value &av, const Value &iv, const Value &v)
{
    if (av.type != T_ARR || iv.type != T_INT) return false;
    Arr *a = vArr(av);
    unsigned long i = static_cast<unsigned long>(iv.data.lval);
    if (a->refcount != 1 || i >= static_cast<unsigned long>(a->size)) return false;
    return storePlain(a->items[i].v, v);
}

// `a[k] = v` for an array held once that already has the key k, into an
// element storePlain takes; false for the full store.
static bool storeKeyFast(Value &av, const Value &iv, const Value &v)
{
    if (av.type != T_ARR || iv.type != T_STR || vStr(iv)->length == 0 || vArr(av)->refcount != 1) return false;
    Arr *a = vArr(av);
    int p = arrFindStr(a, vStr(iv));
    return p >= 0 && storePlain(a->items[p].v, v);
}

// `v += step` or `v -= step` for an integer that stays one, in place; false
// for the full rules.
static inline bool stepBy(Value &v, uint8_t op, const Value &step)
{
    long r;
    if (v.type != T_INT || step.type != T_INT || (v.flags & VF_LOCKED) ||
        (op == OP_ADD ? __builtin_add_overflow(v.data.lval, step.data.lval, &r)
                      : __builtin_sub_overflow(v.data.lval, step.data.lval, &r)))
        return false;
    v.data.lval = r;
    return true;
}

// `dst op= v` for a local: the integer, double and string cases in place,
// anything else through the operator and the assignment rules.
static void localOp(Script *s, int op, Value &dst, const Value &v, Value *out)
{
    Value r;
    if (!(dst.flags & VF_LOCKED) && numBinary(op, dst, v, &r)) {
        dst.type = r.type;
        dst.data = r.data;
        *out = r;
        return;
    }
    if (op == OP_ADD && dst.type == T_STR && !(dst.flags & VF_LOCKED)) {
        TextPiece piece(s, v);
        if (vStr(dst)->length + piece.size > kMaxStringLength) raise(s, 0, "String too long");
        dst.data.sval = strConcat(vStr(dst), piece.data, piece.size);
        *out = dst;
        out->flags = 0;
        incref(*out);
        return;
    }
    r = binaryGeneric(s, op, dst, v);
    try {
        assign(s, dst, r);
    } catch (...) {
        decref(r);
        throw;
    }
    *out = r;
}

void evalString(Script *s, const Value &code);
void includeFile(Script *s, const Value &path);

#define SYNC() (s->sp = sp, fr->pc = pc)
#define RESUME() (pc = fr->pc, sp = s->sp, base = fr->base, K = fr->proto->consts.data(), ics = fr->proto->ics.data(), code = fr->proto->code.data())
#define RELOAD() (fr = &s->frames.back(), RESUME())
// Runs the frame enterFast made, from what it was made with rather than read back.
#define ENTER(F, P) (fr = (F), base = fr->base, sp = base + (P)->nlocals, pc = code = (P)->code.data(), K = (P)->consts.data(), ics = (P)->ics.data())

// Aligned to a cache line, so that where its handlers fall in lines, and so
// how fast they run, does not change with the size of the code before it.
FE_HOT __attribute__((aligned(64))) static void loop(Script *s, size_t stopDepth)
{
    Frame *fr;
    const Ins *pc;
    Value *sp;
    Value *base;
    const Value *K;
    IC *ics;
    const Ins *code;
    RELOAD();
    // The instruction being run, as one word: the fields are taken out where
    // they are used, so dispatch loads only the opcode's byte.
    uint64_t word;
    int32_t target;     // a jump's target, for handlers that jump through `jump`
    uint8_t generic;    // the operator binary_generic applies
    Value *stepping;   // the operand of a `++`/`--` that needs the generic path
    Value immediate;   // an instruction's integer operand, for handlers that take any operand
    const Value *operand;
    Value *dest;
    // Returning from the frame above this one ends the loop.
    Frame *const stopFrame = s->frames.begin() + stopDepth;
#define OPCODE (static_cast<uint8_t>(word))
#define A (static_cast<uint8_t>(word >> 8))
#define B (static_cast<uint16_t>(word >> 16))
#define C (static_cast<int32_t>(word >> 32))
#define DISPATCH() do { std::memcpy(&word, pc++, sizeof word); goto *labels[OPCODE]; } while (0)
#define NEXT() DISPATCH()
    // Threaded dispatch: each handler jumps straight to the next one's label.
    static const void *const labels[OP_COUNT] = {
#define OP(name, length) &&L_OP_##name,
#include "opcodes.def"
#undef OP
    };
    DISPATCH();
    {
    {
        L_OP_NOP: NEXT();
        L_OP_CONST: {
            *sp++ = copyOf(K[C]);
            NEXT();
        }
        L_OP_INT: *sp++ = mkInt(C); NEXT();
        L_OP_VOID: *sp++ = mkVoid(); NEXT();
        L_OP_NULL: *sp++ = mkNull(); NEXT();
        L_OP_TRUE: *sp++ = mkBool(true); NEXT();
        L_OP_FALSE: *sp++ = mkBool(false); NEXT();
        L_OP_POP: decref(*--sp); NEXT();
        L_OP_DUP: *sp = sp[-1]; incref(*sp); sp++; NEXT();
        L_OP_LOCAL: {
            *sp++ = copyOf(base[B]);
            NEXT();
        }
        L_OP_SETLOCAL:
            SYNC();
            assignFast(s, base[B], sp[-1]);
            NEXT();
        L_OP_CELL: {
            *sp++ = copyOf(indirect(base[B]));
            NEXT();
        }
        L_OP_SETCELL:
            SYNC();
            assignFast(s, indirectW(s, base[B]), sp[-1]);
            NEXT();
        L_OP_UPVAL: {
            *sp++ = copyOf(cellRead(vCell(fr->closure->upvals()[B])));
            NEXT();
        }
        L_OP_CAPTURED: {
            *sp++ = copyOf(fr->closure->upvals()[B]);
            NEXT();
        }
        L_OP_SETUPVAL:
            SYNC();
            assignFast(s, cellWrite(s, vCell(fr->closure->upvals()[B])), sp[-1]);
            NEXT();
        L_OP_GLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[C]);
            Value v;
            if (e->var) { v = asValue(e->var); v.flags = 0; incref(v); }
            else if (e->cls) v = mkClass(e->cls);
            else if (e->ns) v = mkNs(e->ns);
            else raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ics[C].name.c_str());
            *sp++ = v;
            NEXT();
        }
        L_OP_SETGLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[C]);
            if (!e->var) raise(s, 0, "Can not assign to '%s'", ics[C].name.c_str());
            assign(s, asValue(e->var), sp[-1]);
            NEXT();
        }
        L_OP_REFLOCAL: *sp++ = mkRef(&base[B]); NEXT();
        L_OP_REFCELL: {
            Value &slot = base[B];
            if (slot.type == T_REF) *sp++ = passedOn(slot);
            else if (slot.type == T_CELL && cellOpen(vCell(slot))) *sp++ = passedOn(vCell(slot)->v);
            else *sp++ = mkRef(&indirect(slot));
            NEXT();
        }
        L_OP_REFUPVAL: {
            Cell *c = vCell(fr->closure->upvals()[B]);
            *sp++ = cellOpen(c) ? passedOn(c->v) : mkRef(&c->v);
            NEXT();
        }
        L_OP_REFGLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[C]);
            if (e->var) *sp++ = mkRef(&asValue(e->var));
            else if (e->cls) *sp++ = mkClass(e->cls);
            else if (e->ns) *sp++ = mkNs(e->ns);
            else raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ics[C].name.c_str());
            NEXT();
        }
        L_OP_REFDYN: *sp = mkRef(&sp[-C]); sp++; NEXT();
        L_OP_REFCONST: *sp++ = mkRef(const_cast<Value *>(&K[C])); NEXT();
        L_OP_INCLOCAL: {
            Value &v = base[B];
            long old = v.data.lval;
            if (stepInPlace(v, A)) {
                *sp++ = mkInt(A >= 2 ? old : v.data.lval);
                NEXT();
            }
            stepping = &v;
            goto step_generic;
        }
        step_generic: {
            SYNC();
            Value out;
            incdec(s, *stepping, A & 3, &out);
            *sp++ = out;
            NEXT();
        }
        L_OP_SELF: *sp = fr->self; incref(*sp); sp++; NEXT();
        L_OP_SUPER: *sp++ = superValue(*fr); NEXT();
        L_OP_MEMBER: {
            if (sp[-1].type == T_OBJ && sp[-1].data.oval) {
                if (Value *field = cachedField(ics[C], vObj(sp[-1]))) {
                    Value r = copyOf(*field);
                    SYNC();
                    decref(sp[-1]);
                    sp[-1] = r;
                    NEXT();
                }
            } else if (sp[-1].type == T_NS && ics[C].key == sp[-1].data.nval) {
                // A namespace's variable, as in `Network.MESSAGE_DATA`: the entry
                // found last time is the one, as long as it holds a variable.
                NsEntry *e = static_cast<NsEntry *>(ics[C].found);
                if (e && e->var) {
                    sp[-1] = copyOf(asValue(e->var));
                    NEXT();
                }
            }
            SYNC();
            Value base0 = sp[-1];
            Value r = getMember(s, deref(base0), ics[C], A & 1, fr->fn);
            decref(base0);
            sp[-1] = r;
            NEXT();
        }
        L_OP_SUPERMEMBER: {
            SYNC();
            Value self = sp[-1];
            Value r = getMember(s, self, ics[C], VIA_SUPER, fr->fn);
            decref(self);
            sp[-1] = r;
            NEXT();
        }
        L_OP_MEMBERARG: {
            // A public field of an object given as a value (self, say), as the cache found it.
            if (sp[-1].type == T_OBJ && sp[-1].data.oval) {
                if (Value *field = cachedField(ics[C], vObj(sp[-1]))) {
                    Value r = mkRef(field);
                    r.state = REF_FIELD;
                    s->heapRefs++;
                    SYNC();
                    decref(sp[-1]);
                    sp[-1] = r;
                    NEXT();
                }
            }
            SYNC();
            Value b0 = sp[-1];
            Value r;
            if (!memberArgument(s, b0, ics[C], A & 1, fr->fn, B ? &base[B - 1] : nullptr, &r))
                r = getMember(s, deref(b0), ics[C], A & 1, fr->fn);
            dropArgument(s, b0);
            sp[-1] = r;
            NEXT();
        }
        L_OP_REFMEMBER: {
            SYNC();
            Value b0 = sp[-1];
            sp[-1] = refMember(s, b0, ics[C], A & 3, fr->fn);
            NEXT();
        }
        L_OP_INDEX: {
            if (sp[-2].type == T_ARR && sp[-1].type == T_INT) {
                Arr *a = vArr(sp[-2]);
                long i = sp[-1].data.lval;
                if (i >= 0 && i < a->size) {
                    Value v = copyOf(a->items[i].v);
                    decref(sp[-2]);
                    sp[-2] = v;
                    sp--;
                    NEXT();
                }
            }
            SYNC();
            Value r = opIndex(s, sp[-2], sp[-1]);
            decref(sp[-1]);
            decref(sp[-2]);
            sp -= 2;
            *sp++ = r;
            NEXT();
        }
        L_OP_REFINDEX: {
            SYNC();
            uint32_t pos = 0;
            Value *target = refIndex(s, writable(s, sp[-1]), sp[-C], &pos);
            Value r = mkRef(target);
            r.state = REF_SLOT;
            r.aux = pos;
            sp[-1] = r;
            NEXT();
        }
        L_OP_REFAPPEND: {
            SYNC();
            Value *slot = writable(s, sp[-1]);
            if (slot->type != T_ARR) raise(s, 0, "You can only index assign to arrays");
            Arr *a = arrUnique(*slot);
            arrAppend(a, mkVoid(), nullptr);
            Value r = mkRef(&a->items[a->size - 1].v);
            r.state = REF_SLOT;
            r.aux = static_cast<uint32_t>(a->size - 1);
            sp[-1] = r;
            NEXT();
        }
        L_OP_ELEMREF: {
            // [index][base] (a & 2: [base][index]) -> an element reference
            // (elementArgument). A receiver (a & 1) that is an object goes as
            // the object itself. An integer position within the array, the
            // common case, is done here.
            Value &baseRef = (A & 2) ? sp[-2] : sp[-1];
            const Value &idx = (A & 2) ? sp[-1] : sp[-2];
            if (idx.type == T_INT) {
                const Value *arrSlot = baseRef.type == T_REF ? refRead(baseRef) : &baseRef;
                if (arrSlot->type == T_ARR && static_cast<unsigned long>(idx.data.lval) < static_cast<unsigned long>(vArr(*arrSlot)->size)) {
                    const Value &el = vArr(*arrSlot)->items[idx.data.lval].v;
                    if ((A & 1) && el.type == T_OBJ) {
                        Value o = copyOf(el);
                        SYNC();
                        dropArgument(s, baseRef);
                        sp[-2] = o;
                        sp--;
                        NEXT();
                    }
                    if (baseRef.type == T_REF && baseRef.state < REF_ELEMENT) {
                        // The base's count in heapRefs, if any, passes to the element's reference.
                        Value r = mkRef(vRef(baseRef));
                        r.state = baseRef.state == REF_FIELD ? REF_FIELD_ELEMENT : REF_ELEMENT;
                        r.aux = static_cast<uint32_t>(idx.data.lval);
                        sp[-2] = r;
                        sp--;
                        NEXT();
                    }
                }
            }
            SYNC();
            Value r = elementArgument(s, baseRef, idx, A & 1, B ? &base[B - 1] : nullptr);
            decref(idx);
            dropArgument(s, baseRef);
            sp[-2] = r;
            sp--;
            NEXT();
        }
        L_OP_TOKEY: {
            if (sp[-1].type == T_OBJ) {
                SYNC();
                Value k = toKey(s, sp[-1]);
                decref(sp[-1]);
                sp[-1] = k;
            }
            NEXT();
        }
        L_OP_SLICE: {
            SYNC();
            int n = 1 + !(A & 1) + !(A & 2);
            Value *first = sp - n;
            const Value *lo = (A & 1) ? nullptr : &first[1];
            const Value *hi = (A & 2) ? nullptr : &first[(A & 1) ? 1 : 2];
            Value r = opSlice(s, first[0], lo, hi);
            for (int i = 0; i < n; i++) decref(first[i]);
            sp = first;
            *sp++ = r;
            NEXT();
        }
        L_OP_STORE: {
            SYNC();
            Value ref = sp[-1];
            Value v = sp[-2];
            Value *target = writable(s, ref);
            if (ref.state == REF_SLOT || ref.state >= REF_ELEMENT) storeElement(s, *target, v, ref);
            else assign(s, *target, v);
            sp -= 2;
            for (int i = 0; i < B; i++) decref(*--sp);
            *sp++ = v;
            NEXT();
        }
        L_OP_DEREF: {
            Value v = *refRead(sp[-1]);
            v.flags = 0;
            incref(v);
            sp[-1] = v;
            NEXT();
        }
        // Arithmetic and comparisons have a handler each, so the operator is
        // known where the operands' types are tested.
#define PLAIN_BINARY(O) \
        L_OP_##O: { \
            if (numBinary(OP_##O, sp[-2], sp[-1], &sp[-2])) { \
                sp--; \
                NEXT(); \
            } \
            int same = plainEqual(OP_##O, sp[-2], sp[-1]); \
            if (same >= 0) { \
                decref(sp[-1]); \
                decref(sp[-2]); \
                sp[-2] = mkBool(same); \
                sp--; \
                NEXT(); \
            } \
            generic = OP_##O; \
            goto binary_generic; \
        }
        FE_EACH_ARITH(PLAIN_BINARY)
        FE_EACH_COMPARE(PLAIN_BINARY)
#undef PLAIN_BINARY
        L_OP_BAND:
        L_OP_BOR:
        L_OP_BXOR:
        L_OP_SHL:
        L_OP_SHR:
            if (numBinary(OPCODE, sp[-2], sp[-1], &sp[-2])) {
                sp--;
                NEXT();
            }
            generic = OPCODE;
            goto binary_generic;
        binary_generic: {
            // The operator in `generic`, on the two values on top of the stack.
            SYNC();
            Value v = binaryGeneric(s, generic, sp[-2], sp[-1], true);
            decref(sp[-1]);
            decref(sp[-2]);
            sp[-2] = v;
            sp--;
            NEXT();
        }
        L_OP_NEG:
            if (sp[-1].type == T_DBL) {
                sp[-1].data.dval = 0.0 - sp[-1].data.dval;
                NEXT();
            }
            if (sp[-1].type == T_INT && sp[-1].data.lval != INT64_MIN) {
                sp[-1].data.lval = -sp[-1].data.lval;
                NEXT();
            }
            goto sign_generic;
        L_OP_POS:
        sign_generic: {
            SYNC();
            Value v = OPCODE == OP_NEG ? opNeg(s, sp[-1]) : opPos(s, sp[-1]);
            sp[-1] = v;
            NEXT();
        }
        L_OP_NOT: {
            bool t = isTrue(sp[-1]);
            decref(sp[-1]);
            sp[-1] = mkBool(!t);
            NEXT();
        }
        L_OP_ISA: {
            const char *want = typeKwName(static_cast<TypeKw>(A));
            bool r = std::strcmp(typeName(sp[-1]), want) == 0;
            decref(sp[-1]);
            sp[-1] = mkBool(r);
            NEXT();
        }
        L_OP_INSTANCEOF: {
            Value v = sp[-2], c = sp[-1];
            bool r = v.type == T_OBJ && v.data.oval && c.type == T_CLASS && v.data.oval->klass == c.data.cval;
            decref(c);
            decref(v);
            sp -= 2;
            *sp++ = mkBool(r);
            NEXT();
        }
        L_OP_INCJMP: {
            // A for loop's `i++` and its jump back to the test.
            Value &v = base[B];
            if (stepInPlace(v, A)) {
                target = pc[1].c;
                goto jump;
            }
            stepping = &v;
            goto step_generic;
        }
        // A for loop's step, its test and the branch, for each operator of the test.
#define LOOP_FORMS(O) \
        L_OP_FORSTEP_##O: { \
            stepping = &base[B]; \
            if (!stepInPlace(*stepping, A & 3)) goto step_generic; \
            target = C; \
            /* Mostly the test is of the variable just stepped, an integer now. */ \
            const Ins *test = code + C; \
            if (test->b != B) goto loop_test_##O; \
            long y = test->c; \
            if (A & 4) { \
                const Value &w = base[test->c]; \
                if (w.type != T_INT) goto jump; \
                y = w.data.lval; \
            } \
            if (s->heap.attention) goto jump; \
            pc = icmp(OP_##O, stepping->data.lval, y) ? test + 4 : code + test[2].c; \
            NEXT(); \
        } \
        L_OP_FORSTEPL_##O: \
            operand = &base[B]; \
            goto loop_step_##O; \
        L_OP_FORSTEPI_##O: \
            immediate = mkInt(C); \
            operand = &immediate; \
        loop_step_##O: \
            /* `i += step`: pc[0] is the LOCALOP, pc[2] the jump back to the test. */ \
            if (!stepBy(base[pc[0].b], pc[0].a, *operand)) { \
                *sp++ = copyOf(*operand); \
                NEXT(); \
            } \
            target = pc[2].c; \
            pc += 2; \
        loop_test_##O: { \
            /* The test is a JLLCMPF or JLCMPIF form: the other operand (a local \
               or an integer) in its c, the target in its CMP's c. */ \
            const Ins *test = code + target; \
            const Value &x = base[test->b]; \
            long y = test->c; \
            if (A & 4) { \
                const Value &w = base[test->c]; \
                if (w.type != T_INT) goto jump; \
                y = w.data.lval; \
            } \
            if (x.type != T_INT || s->heap.attention) goto jump; \
            pc = icmp(OP_##O, x.data.lval, y) ? test + 4 : code + test[2].c; \
            NEXT(); \
        }
        FE_EACH_COMPARE(LOOP_FORMS)
#undef LOOP_FORMS
        L_OP_JMP:
            target = C;
        jump:
            // A loop's jump back tests one word for the budget and any work
            // waiting for a safe point.
            if (target <= pc - code && s->heap.attention) {
                SYNC();
                if (s->budget && budgetSpent(s)) throw BudgetExhausted();
                safePoint(s);
            }
            pc = code + target;
            NEXT();
        L_OP_JFALSE: {
            Value v = *--sp;
            bool t = isTrue(v);
            decref(v);
            if (!t) pc = code + C;
            NEXT();
        }
        L_OP_JTRUE: {
            Value v = *--sp;
            bool t = isTrue(v);
            decref(v);
            if (t) {
                const Ins *target = code + C;
                if (target <= pc && s->heap.attention) {
                    SYNC();
                    if (s->budget && budgetSpent(s)) throw BudgetExhausted();
                    safePoint(s);
                }
                pc = target;
            }
            NEXT();
        }
        L_OP_ANDJ:
        L_OP_ORJ: {
            Value v = *--sp;
            bool t = isTrue(v);
            decref(v);
            if (OPCODE == OP_ANDJ && !t) { *sp++ = mkBool(false); pc = code + C; }
            else if (OPCODE == OP_ORJ && t) { *sp++ = mkBool(true); pc = code + C; }
            NEXT();
        }
        L_OP_PREINC:
        L_OP_PREDEC:
        L_OP_POSTINC:
        L_OP_POSTDEC: {
            SYNC();
            Value out;
            incdec(s, *writable(s, sp[-1]), OPCODE - OP_PREINC, &out);
            sp--;
            for (int i = 0; i < B; i++) decref(*--sp);
            *sp++ = out;
            NEXT();
        }
        L_OP_CALL: {
            IC &c = ics[C];
            // Under a budget calls take the general path, which counts them.
            if (c.key == s->main && !(B & 1) && !s->budget) {
                Func *f = c.fn;
                if (f && !f->next) {
                    s->sp = sp;
                    fr->pc = pc;
                    if (fastCallable(f, A)) {
                        if (Frame *callee = enterFast(s, f, sp - A, A, mkNs(s->main))) {
                            ENTER(callee, f->proto);
                            NEXT();
                        }
                    }
                    if (!f->proto && callNativeInPlace(s, f, mkNs(s->main), sp - A, A)) {
                        sp = s->sp;
                        NEXT();
                    }
                }
            }
            goto generic_call;
        }
        L_OP_METHOD: {
            IC &c = ics[C];
            // The receiver as stored: a reference heapRefs does not count is read through.
            const Value *recv = &sp[-1];
            if (recv->type == T_REF && !holdsObject(*recv)) recv = refRead(*recv);
            Func *f;
            if (recv->type == T_NS && c.key == recv->data.nval && c.found && !(B & 1) && !s->budget) {
                // A namespace's native, as hosts' modules call them.
                f = static_cast<NsEntry *>(c.found)->fn;
                Value *args = sp - 1 - A;
                if (f && !f->next && !f->proto) {
                    Value ns = *recv;
                    s->sp = sp - 1;
                    fr->pc = pc;
                    if (callNativeInPlace(s, f, ns, args, A)) {
                        sp = s->sp;
                        NEXT();
                    }
                }
            } else if (recv->type == T_OBJ && recv->data.oval && !(B & 1) &&
                       (f = static_cast<Func *>(c.lookup(recv->data.oval->klass, g_classEpoch)))) {
                if (f->access == ACC_PUBLIC && !s->budget && fastCallable(f, A)) {
                    bool held = sp[-1].type == T_REF;
                    Value self = *recv;
                    if (held) incref(self);
                    s->sp = sp - 1;
                    fr->pc = pc;
                    if (Frame *callee = enterFast(s, f, sp - 1 - A, A, self)) {
                        ENTER(callee, f->proto);
                        NEXT();
                    }
                    if (held) decref(self);
                    s->sp = sp;
                }
            }
            goto generic_call;
        }
        L_OP_NEW: {
            // The constructor found for a class is cached when it is the only one
            // the class chain has.
            IC &c = ics[C];
            Value &cv = sp[-1];
            if (cv.type == T_CLASS && c.key == cv.data.cval && c.epoch == g_classEpoch && c.found) {
                Class *k = vClass(cv);
                Func *f = static_cast<Func *>(c.found);
                if (!k->isAbstract && !k->isProtocol && !s->budget && fastCallable(f, A)) {
                    s->sp = sp - 1;
                    fr->pc = pc;
                    Obj *o = objNew(s, k);
                    Value self = mkNull();
                    self.data.oval = o;
                    o->refcount++;
                    if (Frame *callee = enterFast(s, f, sp - 1 - A, A, self, o)) {
                        ENTER(callee, f->proto);
                        NEXT();
                    }
                    o->refcount -= 2;
                    objRelease(o);
                    s->sp = sp;
                }
            } else if (cv.type == T_CLASS) {
                // The nearest class with constructors decides; when its one
                // constructor does not fit the arguments, the full search runs.
                Func *only = nullptr;
                for (Class *k = vClass(cv); k && !only; k = k->parentClass()) {
                    auto it = k->methods.find(sym::constructor);
                    if (it != k->methods.end()) only = it->second;
                }
                if (only && !only->next && only->proto) {
                    c.key = cv.data.cval;
                    c.epoch = g_classEpoch;
                    c.found = only;
                }
            }
            goto generic_call;
        }
        generic_call:
        L_OP_SUPERMETHOD:
        L_OP_SUPERCTOR:
        L_OP_SELFCTOR:
        L_OP_DELIVER: {
            SYNC();
            if (s->budget && budgetSpent(s)) throw BudgetExhausted();
            bool pushed;
            switch (OPCODE) {
            case OP_CALL: pushed = callGlobal(s, ics[C], A, B & 1); break;
            case OP_METHOD: pushed = callMethod(s, ics[C], A, B & 1, (B & 2) ? VIA_SELF : VIA_OTHER, fr->fn); break;
            case OP_SUPERMETHOD: pushed = callSuper(s, ics[C], A, B & 1, *fr); break;
            case OP_NEW: pushed = callNew(s, A); break;
            case OP_SUPERCTOR: pushed = callCtor(s, A, B & 1, *fr, true); break;
            case OP_SELFCTOR: pushed = callCtor(s, A, B & 1, *fr, false); break;
            default: pushed = callDeliver(s, A, *fr); break;
            }
            RELOAD();
            (void)pushed;
            NEXT();
        }
        L_OP_ARRAY: *sp++ = mkArr(arrNew(C)); NEXT();
        L_OP_ARRAYADD: {
            Value v = *--sp;
            arrAppend(vArr(sp[-1]), v, nullptr);
            decref(v);
            NEXT();
        }
        L_OP_ARRAYKEY: {
            SYNC();
            Value v = sp[-1], k = sp[-2];
            uint32_t pos;
            Value *slot = keyedSlot(s, &sp[-3], k, &pos);
            Value ref = mkRef(slot);
            ref.aux = pos;
            storeElement(s, *slot, v, ref);
            decref(v);
            decref(k);
            sp -= 2;
            NEXT();
        }
        L_OP_CLOSURE: {
            SYNC();
            *sp++ = makeClosure(s, *fr, fr->proto->children[C]);
            NEXT();
        }
        // A return resumes the caller's frame, the one below: frames never move.
#define LEAVE(R) \
            do { \
                s->sp = sp; \
                popFrame(s, *fr, R); \
                if (fr <= stopFrame) return; \
                if (s->heap.attention) safePoint(s); \
                fr--; \
                RESUME(); \
                NEXT(); \
            } while (0)
        L_OP_RETURN: {
            Value r = *--sp;
            if (r.type == T_REF) {
                r = *refRead(r);
                incref(r);
            }
            LEAVE(unflagged(r));
        }
        L_OP_RETVOID: LEAVE(mkVoid());
        L_OP_LOCALRETURN: {
            // The local leaves with its count, and its slot is left with nothing to release.
            Value &local = base[B];
            if (local.type != T_REF && local.type != T_CELL) {
                Value r = unflagged(local);
                local = mkVoid();
                LEAVE(r);
            }
            *sp++ = copyOf(local);
            NEXT();
        }
#undef LEAVE
        L_OP_MONITOR: {
            if (!(fr->rare & FR_HANDLERS)) {
                fr->rare |= FR_HANDLERS;
                fr->handlerBase = static_cast<int>(s->handlers.size());
            }
            if (s->handlers.size() - fr->handlerBase >= 99) { SYNC(); raise(s, 0, "Error Stack Overflow!"); }
            Handler h;
            h.frame = static_cast<int>(s->frames.size() - 1);
            h.target = code + C;
            h.sp = sp;
            s->handlers.push_back(h);
            NEXT();
        }
        L_OP_UNMONITOR:
            if ((fr->rare & FR_HANDLERS) && static_cast<int>(s->handlers.size()) > fr->handlerBase) s->handlers.pop_back();
            NEXT();
        L_OP_RAISE: {
            SYNC();
            Value v = sp[-1];
            if (v.type != T_OBJ || !v.data.oval || !isSubclass(static_cast<Class *>(v.data.oval->klass), s->errorClass))
                raise(s, 42, "Trying to raise exception with an expression that isn't an error object (an object created from subclass of Error)");
            Value &ev = asValue(s->errVar);
            bool same = ev.type == T_OBJ && ev.data.oval == v.data.oval;
            if (!same) {
                setValue(ev, v);
                Obj *o = vObj(v);
                int slot = objSlot(o, sym::str);
                std::string msg = slot >= 0 ? toText(s, o->fields[slot]) : "";
                s->errorLog += "Error: " + msg + "\n";
            }
            throw ScriptError();
        }
        L_OP_CASEEQ: {
            SYNC();
            bool m = caseMatches(s, sp[-2], sp[-1]);
            decref(sp[-1]);
            sp[-1] = mkBool(m);
            NEXT();
        }
        L_OP_RESET:
            if (A == static_cast<int>(TypeKw::Number) && !(C & 1)) {
                // A number local that is no constant: 0, named, in two stores.
                Value &slot = base[B];
                Value old = slot;
                uint64_t head = static_cast<uint64_t>(T_INT) << 16 | static_cast<uint64_t>(static_cast<uint32_t>(C) >> 1) << 32;
                std::memcpy(&slot, &head, sizeof head);
                slot.data.lval = 0;
                decref(old);
                NEXT();
            }
            goto reset_slot;
        L_OP_RESETCELL:
        reset_slot: {
            Value &slot = OPCODE == OP_RESET ? base[B] : indirectW(s, base[B]);
            // Locals belong to the whole call: a constant whose declaration
            // runs again stays set, so its initialiser then fails.
            if ((C & 1) && (slot.flags & VF_FINALSET)) NEXT();
            Value old = slot;
            slot = A == static_cast<int>(TypeKw::Number) ? mkInt(0) : defaultFor(A);
            if (C & 1) slot.flags = VF_FINAL;
            slot.aux = static_cast<uint32_t>(C) >> 1;
            decref(old);
            NEXT();
        }
        L_OP_HANDLEVAR: {
            Value &slot = A ? indirectW(s, base[B]) : base[B];
            // The name is a constant local of the whole call: a handler that
            // runs again in the same call assigns it again, which fails.
            if (slot.flags & VF_FINALSET) {
                SYNC();
                raise(s, 0, "Can not assign to a constant variable.");
            }
            setValue(slot, asValue(s->errVar));
            slot.flags = VF_LOCKED;
            slot.aux = static_cast<uint32_t>(C);
            NEXT();
        }
        L_OP_ARGUMENTS: *sp++ = argumentsOf(*fr); NEXT();
        L_OP_RECIPIENT: {
            Value v = mkNull();
            if (Obj *block = fr->block()) { v.data.oval = block; block->refcount++; }
            *sp++ = v;
            NEXT();
        }
        L_OP_EVAL:
        L_OP_INCLUDE: {
            SYNC();
            Value arg = *--sp;
            s->sp = sp;
            try {
                if (OPCODE == OP_EVAL) evalString(s, arg);
                else includeFile(s, arg);
            } catch (...) {
                decref(arg);
                throw;
            }
            decref(arg);
            RELOAD();
            NEXT();
        }

        L_OP_SELFMEMBER: {
            const Value &self = fr->self;
            if (self.type == T_OBJ && self.data.oval) {
                if (Value *field = cachedField(ics[pc[0].c], vObj(self))) {
                    *sp++ = copyOf(*field);
                    pc++;
                    NEXT();
                }
            }
            *sp = self;
            incref(*sp);
            sp++;
            NEXT();
        }
        L_OP_LMEMBER: {
            const Value &o = base[B];
            if (o.type == T_OBJ && o.data.oval) {
                if (Value *field = cachedField(ics[pc[0].c], vObj(o))) {
                    *sp++ = copyOf(*field);
                    pc++;
                    NEXT();
                }
            }
            *sp++ = copyOf(o);
            NEXT();
        }
        L_OP_LMETHOD: {
            // The receiver is read from its local, with no reference pushed.
            const Ins &call = pc[0];
            s->sp = sp;
            fr->pc = pc + 1;
            if (Func *f = cachedMethod(s, ics[call.c], call, base[B])) {
                if (Frame *callee = enterMethodFast(s, f, call, base[B], sp - call.a)) {
                    ENTER(callee, callee->proto);
                    NEXT();
                }
                if (callMethodNativeFast(s, f, call, base[B], sp - call.a)) {
                    sp = s->sp;
                    pc++;
                    NEXT();
                }
            }
            *sp++ = mkRef(&base[B]);
            NEXT();
        }
        L_OP_LLMETHOD: {
            // The one argument goes in as the value it is: a method the short
            // way takes has no reference parameters.
            const Ins &call = pc[1];
            const Value &arg = base[B];
            if (arg.type != T_REF) {
                *sp = copyOf(arg);
                s->sp = sp + 1;
                fr->pc = pc + 2;
                if (Func *f = cachedMethod(s, ics[call.c], call, base[pc[0].b])) {
                    if (Frame *callee = enterMethodFast(s, f, call, base[pc[0].b], sp)) {
                        ENTER(callee, callee->proto);
                        NEXT();
                    }
                    // A native changes an array it is given in place, in its caller's
                    // variable, so an array goes in by reference, the general way.
                    if (arg.type != T_ARR && callMethodNativeFast(s, f, call, base[pc[0].b], sp)) {
                        sp = s->sp;
                        pc += 2;
                        NEXT();
                    }
                }
                decref(*sp);
            }
            *sp++ = mkRef(&base[B]);
            NEXT();
        }
        L_OP_EMETHOD: {
            // [args][index]: the receiver is the array element itself, with no
            // reference made to it; the index, an integer, needs no release.
            const Value &av = base[B];
            const Value &idx = sp[-1];
            if (av.type == T_ARR && idx.type == T_INT) {
                Arr *a = vArr(av);
                long i = idx.data.lval;
                if (i >= 0 && i < a->size) {
                    const Ins &call = pc[1];
                    Value o = a->items[i].v;
                    o.flags = 0;
                    s->sp = sp - 1;
                    fr->pc = pc + 2;
                    Func *f = cachedMethod(s, ics[call.c], call, o);
                    if (Frame *callee = f ? enterMethodFast(s, f, call, o, sp - 1 - call.a) : nullptr) {
                        ENTER(callee, callee->proto);
                        NEXT();
                    }
                }
            }
            *sp++ = mkRef(&base[B]);
            NEXT();
        }
        L_OP_SELFSTOREPOP: {
            const Value &self = fr->self;
            if (self.type == T_OBJ && self.data.oval) {
                if (Value *field = cachedField(ics[pc[0].c], vObj(self))) {
                    SYNC();
                    assignFast(s, *field, sp[-1]);
                    decref(*--sp);
                    pc += 2;
                    NEXT();
                }
            }
            *sp = self;
            incref(*sp);
            sp++;
            NEXT();
        }
        L_OP_LOCALKEY:
            *sp++ = copyOf(base[B]);
            if (sp[-1].type != T_OBJ) pc++;
            NEXT();
        L_OP_SETLOCALPOP: {
            Value &d = base[B];
            const Value &v = sp[-1];
            if (!(d.flags & VF_LOCKED) && (d.type == v.type || (((1u << d.type) & kNumbers) && ((1u << v.type) & kNumbers)))) {
                // The value on top moves into the local, its count with it.
                Value old = d;
                d.type = v.type;
                d.data = v.data;
                sp--;
                pc++;
                decref(old);
                NEXT();
            }
            SYNC();
            assignFast(s, d, v);
            decref(*--sp);
            pc++;
            NEXT();
        }
        L_OP_INCLOCALPOP:
            stepping = &base[B];
            goto step_pop;
        L_OP_INCUPVALPOP:
            if (cellOpen(vCell(fr->closure->upvals()[B]))) SYNC();
            stepping = &cellWrite(s, vCell(fr->closure->upvals()[B]));
        step_pop:
            if (stepInPlace(*stepping, A)) {
                pc++;
                NEXT();
            }
            goto step_generic;

        L_OP_LOCALOP:
        L_OP_LOCALOPPOP: {
            Value &dst = base[B];
            Value out;
            if (dst.type == T_INT && sp[-1].type == T_INT && !(dst.flags & VF_LOCKED) &&
                intBinary(A, dst.data.lval, sp[-1].data.lval, &out)) {
                dst.data.lval = out.data.lval;
                if (OPCODE == OP_LOCALOPPOP) {
                    sp--;
                    pc++;
                } else {
                    sp[-1] = out;
                }
                NEXT();
            }
            SYNC();
            localOp(s, A, base[B], sp[-1], &out);
            decref(sp[-1]);
            if (OPCODE == OP_LOCALOPPOP) {
                decref(out);
                sp--;
                pc++;
            } else {
                sp[-1] = out;
            }
            NEXT();
        }

        L_OP_STOREMEMBER: {
            Value base0 = sp[-1];
            Value target = deref(base0);
            IC &c = ics[C];
            if (target.type == T_OBJ && target.data.oval) {
                if (Value *field = cachedField(c, vObj(target))) {
                    SYNC();
                    assignFast(s, *field, sp[-2]);
                    decref(*--sp);
                    NEXT();
                }
            }
            SYNC();
            Value ref = refMember(s, sp[-1], c, A & 1, fr->fn);
            Value *dst = writable(s, ref);
            if (ref.state == REF_SLOT) storeElement(s, *dst, sp[-2], ref);
            else assign(s, *dst, sp[-2]);
            decref(*--sp);
            NEXT();
        }

        L_OP_LLINDEX: {
            const Value &av = base[B], &iv = base[C];
            if (av.type == T_ARR && iv.type == T_INT) {
                Arr *a = vArr(av);
                long i = iv.data.lval;
                if (i >= 0 && i < a->size) {
                    *sp++ = copyOf(a->items[i].v);
                    pc += 2;
                    NEXT();
                }
            } else if (av.type == T_ARR && iv.type == T_STR && vStr(iv)->length > 0) {
                Arr *a = vArr(av);
                int p = arrFindStr(a, vStr(iv));
                *sp++ = p < 0 ? mkVoid() : keyedElement(a->items[p]);
                pc += 2;
                NEXT();
            }
            *sp++ = copyOf(av);
            NEXT();
        }
        L_OP_JLLINDEXF: {
            const Value &av = base[B], &iv = base[C];
            if (av.type == T_ARR && iv.type == T_INT) {
                Arr *a = vArr(av);
                long i = iv.data.lval;
                if (i >= 0 && i < a->size) {
                    pc = isTrue(a->items[i].v) ? pc + 3 : code + pc[2].c;
                    NEXT();
                }
            }
            *sp++ = copyOf(av);
            NEXT();
        }
        L_OP_KSETINDEXLLPOP:
            if (storeIndexFast(base[pc[0].b], base[pc[0].c], K[C])) {
                pc += 2;
                NEXT();
            }
            *sp++ = copyOf(K[C]);
            NEXT();
        L_OP_KAPPENDLOCALPOP: {
            Value &slot = base[pc[0].b];
            if (slot.type == T_ARR) {
                arrPush(arrUnique(slot), K[C]);
                pc += 2;
                NEXT();
            }
            *sp++ = copyOf(K[C]);
            NEXT();
        }
        L_OP_SETINDEXLL:
        L_OP_SETINDEXLLPOP: {
            Value &av = base[B];
            const Value &iv = base[C];
            const Value &v = sp[-1];
            if (storeIndexFast(av, iv, v) || storeKeyFast(av, iv, v)) goto stored_index;
            {
                SYNC();
                uint32_t pos = 0;
                Value *dst = keyedSlot(s, &av, iv, &pos);
                Value ref = mkRef(dst);
                ref.aux = pos;
                storeElement(s, *dst, v, ref);
            }
        stored_index:
            if (OPCODE == OP_SETINDEXLLPOP) {
                decref(*--sp);
                pc++;
            }
            NEXT();
        }

        // The operator-specialised fused forms (opcodes.def), one set per operator.
#define ARITH_FORMS(O) \
        L_OP_BINI_##O: \
            /* An integer operand is known to be one: only the top's type is tested. */ \
            if (sp[-1].type == T_INT && intBinary(OP_##O, sp[-1].data.lval, C, &sp[-1])) { \
                pc++; \
                NEXT(); \
            } \
            immediate = mkInt(C); \
            operand = &immediate; \
            goto top_operand_##O; \
        L_OP_BINK_##O: \
            operand = &K[C]; \
            goto top_operand_##O; \
        L_OP_BINL_##O: \
            operand = &base[B]; \
        top_operand_##O: \
            /* The value on top and the operand; otherwise push the operand and \
               let the operator run. */ \
            if (numBinary(OP_##O, sp[-1], *operand, &sp[-1])) { \
                pc++; \
                NEXT(); \
            } \
            *sp++ = copyOf(*operand); \
            NEXT(); \
        L_OP_LIBIN_##O: \
            if (base[B].type == T_INT && intBinary(OP_##O, base[B].data.lval, C, sp)) { \
                sp++; \
                pc += 2; \
                NEXT(); \
            } \
            immediate = mkInt(C); \
            operand = &immediate; \
            goto local_operand_##O; \
        L_OP_LLBIN_##O: \
            operand = &base[C]; \
        local_operand_##O: \
            /* Local b and the operand; otherwise push the local and run the sequence. */ \
            if (numBinary(OP_##O, base[B], *operand, sp)) { \
                sp++; \
                pc += 2; \
                NEXT(); \
            } \
            *sp++ = copyOf(base[B]); \
            NEXT(); \
        L_OP_LLBINADD_##O: { \
            /* top + (local b op local c); when the sum is not for the short way, \
               the product is pushed for the ADD to take. */ \
            Value r; \
            if (numBinary(OP_##O, base[B], base[C], &r)) { \
                if (numBinary(OP_ADD, sp[-1], r, &sp[-1])) { \
                    pc += 3; \
                    NEXT(); \
                } \
                *sp++ = r; \
                pc += 2; \
                NEXT(); \
            } \
            *sp++ = copyOf(base[B]); \
            NEXT(); \
        } \
        L_OP_BINISET_##O: { \
            Value &d = base[B]; \
            Value r; \
            if (sp[-1].type == T_INT && d.type == T_INT && !(d.flags & VF_LOCKED) && \
                intBinary(OP_##O, sp[-1].data.lval, C, &r)) { \
                d.data = r.data; \
                sp--; \
                pc += 3; \
                NEXT(); \
            } \
            immediate = mkInt(C); \
            operand = &immediate; \
            dest = &d; \
            goto set_local_##O; \
        } \
        L_OP_BINKSET_##O: \
            operand = &K[C]; \
            dest = &base[B]; \
            goto set_local_##O; \
        L_OP_BINLSET_##O: \
            operand = &base[B]; \
            dest = &base[C]; \
        set_local_##O: { \
            /* A result of the local's own type needs none of the assignment's \
               rules; any other goes on to the SETLOCAL. */ \
            Value r; \
            if (numBinary(OP_##O, sp[-1], *operand, &r)) { \
                if (r.type == dest->type && !(dest->flags & VF_LOCKED)) { \
                    dest->data = r.data; \
                    sp--; \
                    pc += 3; \
                    NEXT(); \
                } \
                sp[-1] = r; \
                pc++; \
                NEXT(); \
            } \
            *sp++ = copyOf(*operand); \
            NEXT(); \
        } \
        L_OP_LLBINSET_##O: { \
            const Value &v = base[B]; \
            Value r; \
            if (numBinary(OP_##O, v, base[static_cast<uint16_t>(C)], &r)) { \
                Value &d = base[static_cast<uint32_t>(C) >> 16]; \
                if (r.type == d.type && !(d.flags & VF_LOCKED)) { \
                    d.data = r.data; \
                    pc += 4; \
                    NEXT(); \
                } \
                *sp++ = r; \
                pc += 2; \
                NEXT(); \
            } \
            *sp++ = copyOf(v); \
            NEXT(); \
        }
        FE_EACH_ARITH(ARITH_FORMS)
#undef ARITH_FORMS

#define COMPARE_FORMS(O) \
        L_OP_JCMPF_##O: { \
            Value r; \
            if (numBinary(OP_##O, sp[-2], sp[-1], &r)) { \
                sp -= 2; \
                pc = r.data.lval ? pc + 1 : code + C; \
                NEXT(); \
            } \
            int same = plainEqual(OP_##O, sp[-2], sp[-1]); \
            if (same >= 0) { \
                decref(sp[-1]); \
                decref(sp[-2]); \
                sp -= 2; \
                pc = same ? pc + 1 : code + C; \
                NEXT(); \
            } \
            generic = OP_##O; \
            goto binary_generic; \
        } \
        L_OP_JCMPIF_##O: \
            if (sp[-1].type == T_INT) { \
                sp--; \
                pc = icmp(OP_##O, sp->data.lval, C) ? pc + 2 : code + pc[0].c; \
                NEXT(); \
            } \
            immediate = mkInt(C); \
            operand = &immediate; \
            goto compare_top_##O; \
        L_OP_JCMPKF_##O: \
            operand = &K[C]; \
            goto compare_top_##O; \
        L_OP_JCMPLF_##O: \
            operand = &base[B]; \
        compare_top_##O: { \
            /* The value on top against the operand; the jump's target is in the \
               CMP's c. Otherwise push the operand and run the sequence. */ \
            Value r; \
            if (numBinary(OP_##O, sp[-1], *operand, &r)) { \
                sp--; \
                pc = r.data.lval ? pc + 2 : code + pc[0].c; \
                NEXT(); \
            } \
            int same = plainEqual(OP_##O, sp[-1], *operand); \
            if (same >= 0) { \
                decref(*--sp); \
                pc = same ? pc + 2 : code + pc[0].c; \
                NEXT(); \
            } \
            *sp++ = copyOf(*operand); \
            NEXT(); \
        } \
        L_OP_JLCMPIF_##O: \
            if (base[B].type == T_INT) { \
                pc = icmp(OP_##O, base[B].data.lval, C) ? pc + 3 : code + pc[1].c; \
                NEXT(); \
            } \
            immediate = mkInt(C); \
            operand = &immediate; \
            goto compare_local_##O; \
        L_OP_JLLCMPF_##O: \
            operand = &base[C]; \
        compare_local_##O: { \
            Value r; \
            if (numBinary(OP_##O, base[B], *operand, &r)) { \
                pc = r.data.lval ? pc + 3 : code + pc[1].c; \
                NEXT(); \
            } \
            int same = plainEqual(OP_##O, base[B], *operand); \
            if (same >= 0) { \
                pc = same ? pc + 3 : code + pc[1].c; \
                NEXT(); \
            } \
            *sp++ = copyOf(base[B]); \
            NEXT(); \
        }
        FE_EACH_COMPARE(COMPARE_FORMS)
#undef COMPARE_FORMS

        L_OP_APPENDLOCAL: {
            Value &slot = base[B];
            if (slot.type == T_ARR) {
                arrPush(arrUnique(slot), sp[-1]);
                NEXT();
            }
            SYNC();
            raise(s, 0, "You can only index assign to arrays");
        }

        L_OP_INCUPVAL: {
            Cell *cell = vCell(fr->closure->upvals()[B]);
            if (cellOpen(cell)) SYNC();
            Value &v = cellWrite(s, cell);
            long old = v.data.lval;
            if (stepInPlace(v, A)) {
                *sp++ = mkInt(A >= 2 ? old : v.data.lval);
                NEXT();
            }
            stepping = &v;
            goto step_generic;
        }
        L_OP_SETUPVALPOP:
            SYNC();
            assignFast(s, cellWrite(s, vCell(fr->closure->upvals()[B])), sp[-1]);
            decref(*--sp);
            pc++;
            NEXT();
        }
    }
#undef NEXT
#undef DISPATCH
#undef OPCODE
#undef A
#undef B
#undef C
}

void run(Script *s, size_t stopDepth)
{
    for (;;) {
        try {
            loop(s, stopDepth);
            return;
        } catch (ScriptError &) {
            if (!unwind(s, stopDepth)) throw;
        }
    }
}

}  // namespace fe
