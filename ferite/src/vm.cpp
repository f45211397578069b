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

// The stack's fixed size, 1 << 21 = 2,097,152 values. vmInit maps this many and vmFree must unmap
// the same number of bytes, so both work it out from this one constant.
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

// Values still on the stack own references, so they are released from the top down before the
// memory goes. The order matters: after munmap the slots can no longer be read.
void vmFree(Script *s)
{
    while (s->sp > s->stack) decref(*--s->sp);
    munmap(s->stack, sizeof(Value) * kStackValues);
    s->stack = s->sp = s->stackEnd = nullptr;
}

// Undoes what a frame's `rare` bits say it took on, and returns the result the caller is to see,
// which a constructor's frame may replace. A field tied to a bit, such as handlerBase or
// extraArgs, is read only once that bit has tested true, so code that sets a bit must fill its
// field as well.
Value leaveRare(Script *s, Frame &fr, Value result)
{
    // An open cell holds a reference to storage elsewhere instead of a value of its own. A closure
    // may keep the cell after this call ends, so the value the reference names is copied in now,
    // with its own count and without the storage's flags. Parameters that are not cells, or whose
    // cells are already closed, are passed over.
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
    // A constructor's frame hands its object and its own return value to constructed, and what
    // comes back is the result from here on.
    if (fr.rare & FR_CTOR) result = constructed(fr.ctorObj, result);
    // Drops the hold on the closure object that enterFast moved into the frame. The object has to
    // live as long as the frame, because the frame's `closure` pointer leads into it.
    if ((fr.rare & FR_CLOSURE) && --fr.closureObj->refcount == 0) objRelease(fr.closureObj);
    // The frame stores a bare object pointer, while decref wants a value. A null value is an
    // object value with no pointer, so putting the pointer in makes a proper object value to
    // release.
    if (fr.rare & FR_RECIPIENT) {
        Value b = mkNull();
        b.data.oval = fr.recipient;
        decref(b);
    }
    if (fr.rare & FR_EXTRA) decref(mkArr(fr.extraArgs));
    // Drops handlers the frame set up and did not take down, as when a function returns from
    // inside a monitored block. If the list had 2 entries when the frame added its first,
    // handlerBase is 2 and the list is cut back to 2.
    if (fr.rare & FR_HANDLERS) s->handlers.resize(fr.handlerBase);
    if (fr.rare & FR_HEAP_REFS) s->heapRefs -= fr.heapRefs;
    return result;
}

// Abandons calls until `depth` frames are left. popFrame is given a void result for each one, and
// the decref takes that result off the stack again, so no stray values build up between frames.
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

// Turns a reference into the place it names, ready to be written. refWrite gives null when the
// place does not exist, and `aux`, the position kept in element references, then goes into the
// error. The returned pointer is meant for immediate use: a later append to the same array may
// move its elements.
Value *writable(Script *s, const Value &ref)
{
    // A name that is a class or namespace comes as the value itself; the slot
    // holding it is the place, and indexing it fails as any non-array does.
    if (ref.type != T_REF) return const_cast<Value *>(&ref);
    // refWrite is used here and not refRead, because the caller is about to change what it gets.
    Value *t = refWrite(ref);
    if (!t) raise(s, 0, "Index %u is out of array bounds", ref.aux);
    return t;
}

// Storage an indirect slot names: a cell's value, a reference's target, or the slot.
static inline Value &indirect(Value &slot)
{
    // A slot holding a cell is shared with closures, and one holding a reference stands for
    // storage elsewhere. Both look like ordinary slots to the instruction, so the type is tested
    // at run time.
    if (slot.type == T_CELL) return cellRead(vCell(slot));
    if (slot.type == T_REF) return *refRead(slot);
    return slot;
}

// A reference to the storage an indirect slot names, to pass on: a reference
// it holds itself, or its cell's.
static FE_INLINE Value cellReference(Value &slot)
{
    if (slot.type == T_REF) return passedOn(slot);
    if (slot.type == T_CELL && cellOpen(vCell(slot))) return passedOn(vCell(slot)->v);
    return mkRef(&indirect(slot));
}

// The writing counterpart of indirect. It can raise, so the loop saves its registers with SYNC
// before calling it.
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
    // The lock flag covers constants too, so they take the slower path. Stepping is done in
    // unsigned arithmetic because signed overflow is undefined in C++; the largest integer plus 1
    // wraps to the smallest.
    if (v.type != T_INT || (v.flags & VF_LOCKED)) return false;
    unsigned long u = static_cast<unsigned long>(v.data.lval);
    v.data.lval = static_cast<long>((kind & 1) ? u - 1 : u + 1);
    return true;
}

// Gives the value to index with, as a reference the caller must release. An object whose class has
// a hash method is replaced by what that method returns; anything else, null included, is returned
// as it is with one more count, so callers can release it the same way in both cases.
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

// Finds or makes the element an index names, for writing, and reports its position. A number must
// name an existing element; a non-empty string that is not yet a key gets a new void element at
// the end. Anything else, an empty string included, raises.
static Value *refIndex(Script *s, Value *slot, const Value &idx, uint32_t *pos)
{
    if (slot->type != T_ARR) raise(s, 0, "You can only index assign to arrays");
    // Parting from other holders of the array comes before the search, since the pointer returned
    // is written through and must lead into the copy that belongs to this slot.
    Arr *a = arrUnique(*slot);
    if (idx.type == T_INT || idx.type == T_DBL || idx.type == T_BOOL) {
        double d = idx.type == T_DBL ? idx.data.dval : static_cast<double>(idx.data.lval);
        if (a->size == 0) raise(s, 0, "Invalid index: array size is 0");
        // Fractions round down and negative indexes count from the end. With 5 elements, 2.7 gives
        // 2, -1 gives 4 and -0.5 rounds to -1 and so also gives 4; -6 becomes -1 after adding the
        // size and is refused, as is 5.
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
            // The new element keeps the key string, so a count is added for it before arrAppend
            // stores the pointer.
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
    // The key is owned here and raising is done by exception, so it has to be released on both
    // ways out. The slot found stays good after the release, as it lies in the array and not in
    // the key.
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

// Builds a new array of the call's arguments as they are now: parameters first, then extra ones. A
// function without a proto contributes no parameters. Assigning to a parameter earlier in the call
// therefore shows up in the result.
static Value argumentsOf(Frame &fr)
{
    Arr *a = arrNew(fr.argc);
    int np = fr.proto ? fr.proto->nparams : 0;
    for (int i = 0; i < np; i++) {
        Value v = fr.base[i];
        // A captured parameter is inside a cell, and what the cell holds may itself be a
        // reference. The cell has to be opened first for the second test to see that reference.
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

// The field an instruction's cache names in o, when reaching it needs none of
// the general rules (fieldSlot filled the cache); null when the cache does not apply.
static FE_INLINE Value *cachedField(const IC &c, Obj *o)
{
    return c.shape == o->shape && c.field < o->nfields ? plainFields(o) + c.field : nullptr;
}

// The fused field forms keep a cache of their own in their first word, which
// their handler reads with the word itself: the shape in c and the slot in a
// (after a local's slot in b) or in b. The field it names in o, or null.
static FE_INLINE Value *wordField(Obj *o, uint32_t shape, uint32_t slot)
{
    return shape == o->shape && slot < o->nfields ? plainFields(o) + slot : nullptr;
}
// On a miss, the instruction's inline cache, when it applies, fills the word's
// cache for next time (bSlot: the slot goes in b, else in a), and gives the field.
static FE_INLINE Value *learnField(const IC &c, Obj *o, const Ins *word, bool bSlot)
{
    Value *field = cachedField(c, o);
    if (!field || c.field > (bSlot ? 0xFFFFu : 0xFFu)) return field;
    Ins *w = const_cast<Ins *>(word);
    w->c = static_cast<int32_t>(c.shape);
    if (bSlot) w->b = static_cast<uint16_t>(c.field);
    else w->a = static_cast<uint8_t>(c.field);
    return field;
}

// The field of o a fused form's word names (wordField), learnt from the
// instruction's cache on a miss; null when o is no object or the cache does not apply.
static FE_INLINE Value *objectField(const Value &o, uint32_t shape, uint32_t slot, const IC &c, const Ins *word, bool bSlot)
{
    if (o.type != T_OBJ || !o.data.oval) return nullptr;
    Value *field = wordField(vObj(o), shape, slot);
    return field ? field : learnField(c, vObj(o), word, bSlot);
}

// Conditions are mostly comparisons, whose booleans need no call to test.
static inline bool isTrue(const Value &v)
{
    // Booleans and integers both keep their truth in `lval`, so one comparison serves for the two.
    return v.type == T_BOOL || v.type == T_INT ? v.data.lval != 0 : truthy(v);
}

// A value as pushed from storage: a new reference, without the storage's flags.
static FE_INLINE Value copyOf(const Value &v)
{
    // Flags such as the constant's lock belong to the variable and not to its value. If they
    // travelled along, a result computed from a constant would itself refuse assignment.
    Value c = v;
    c.flags = 0;
    incref(c);
    return c;
}

// Integers are the common case of every operator's short way. Without the
// hint the compiler takes a type test for equality as likely false and lays
// the integer case out of line, a jump there and one back on each operator.
static FE_INLINE bool bothInts(const Value &a, const Value &b)
{
    return __builtin_expect(a.type == T_INT && b.type == T_INT, 1);
}
static FE_INLINE bool bothInts(const Value &a, long) { return __builtin_expect(a.type == T_INT, 1); }
static FE_INLINE long intOf(const Value &v) { return v.data.lval; }
static FE_INLINE long intOf(long y) { return y; }
static inline bool bothNumbers(const Value &a, const Value &b)
{
    return (a.type == T_INT || a.type == T_DBL) && (b.type == T_INT || b.type == T_DBL);
}
static inline double num(const Value &v) { return v.type == T_INT ? static_cast<double>(v.data.lval) : v.data.dval; }

// Ordering of doubles; equality with doubles has a tolerance, so it is not here.
static inline bool dcmp(int op, double x, double y)
{
    // Comparisons follow C++ doubles, so with a NaN on either side each of the four gives false.
    // The default case stands for OP_GE, and callers must pass no operator beyond these four.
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
    // `out` is written only on success. Callers pass the address of an operand as `out` and, on
    // false, go on to use that operand, so a failing case must leave it untouched.
    switch (op) {
    case OP_ADD: if (__builtin_add_overflow(x, y, &r)) return false; break;
    case OP_SUB: if (__builtin_sub_overflow(x, y, &r)) return false; break;
    case OP_MUL: if (__builtin_mul_overflow(x, y, &r)) return false; break;
    // Zero needs the general operator's treatment, and -1 is kept out because the smallest integer
    // divided by -1 does not fit and would trap on common processors. For the rest C++ rounds
    // toward zero: -7 / 2 is -3 and -7 % 2 is -1.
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


// An operator on two doubles, for the arithmetic and ordering that need no
// special rule (equality with doubles has a tolerance).
static FE_INLINE bool dblBinary(int op, double x, double y, Value *out)
{
    switch (op) {
    case OP_ADD: *out = mkDbl(x + y); return true;
    case OP_SUB: *out = mkDbl(x - y); return true;
    case OP_MUL: *out = mkDbl(x * y); return true;
    case OP_DIV: if (y == 0.0) return false; *out = mkDbl(x / y); return true;
    case OP_LT: case OP_LE: case OP_GT: case OP_GE: *out = mkBool(dcmp(op, x, y)); return true;
    default: return false;
    }
}

// The same for any two numbers: integers as above, and with a double among
// them the arithmetic and ordering that need no special rule.
static FE_INLINE bool numBinary(int op, const Value &a, const Value &b, Value *out)
{
    if (bothInts(a, b)) return intBinary(op, a.data.lval, b.data.lval, out);
    if (a.type == T_DBL && b.type == T_DBL) return dblBinary(op, a.data.dval, b.data.dval, out);
    if (bothNumbers(a, b)) return dblBinary(op, num(a), num(b), out);
    return false;
}
// The same with an integer the instruction holds.
static FE_INLINE bool numBinary(int op, const Value &a, long y, Value *out)
{
    if (__builtin_expect(a.type == T_INT, 1)) return intBinary(op, a.data.lval, y, out);
    if (a.type == T_DBL) return dblBinary(op, a.data.dval, static_cast<double>(y), out);
    return false;
}

// A comparison with a double among its operands, as numBinary makes it, for a
// branch: true when it is decided here, the outcome in *r. The integer case
// is the comparison forms' own, so that it branches on the compare itself.
static FE_INLINE bool dblCompare(int op, const Value &a, const Value &b, bool *r)
{
    if (op == OP_EQ || op == OP_NE) return false;
    if (a.type == T_DBL && b.type == T_DBL) {
        *r = dcmp(op, a.data.dval, b.data.dval);
        return true;
    }
    if (!bothNumbers(a, b)) return false;
    *r = dcmp(op, num(a), num(b));
    return true;
}
static FE_INLINE bool dblCompare(int op, const Value &a, long y, bool *r)
{
    if (op == OP_EQ || op == OP_NE || a.type != T_DBL) return false;
    *r = dcmp(op, a.data.dval, static_cast<double>(y));
    return true;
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
static FE_INLINE int plainEqual(int, const Value &, long) { return -1; }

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
// said the function (p its body) takes these arguments as its parameters, all
// by value. A reference argument is settled into the value it names. The new
// frame, or null when an argument does not fit or the stacks are full, for
// the general path to deal with. The frame takes self as it is, without a
// count of its own. What it reads of f and p it reads before it stores
// anything: as far as the compiler knows, any store may change them.
static FE_INLINE Frame *enterFast(Script *s, Func *f, Proto *p, Value *args, int argc, const Value &self, Obj *ctorObj = nullptr)
{
    Value *top = args + p->nlocals;
    if (s->frames.size() >= static_cast<size_t>(kMaxDepth) || top + 256 >= s->stackEnd) return nullptr;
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
    initLocals(p, args);
    if (!p->cellSlots.empty()) captureSlots(s, p, args);
    Frame &fr = pushFrame(s, f, p, args, top, argc, ctorObj ? FR_CTOR : 0);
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

// The method a call's cache names for the object o, when it is public: the
// only kind the short way takes; null otherwise.
static FE_INLINE Func *cachedMethod(const IC &ic, const Value &o)
{
    if (o.type != T_OBJ || !o.data.oval) return nullptr;
    Func *f = static_cast<Func *>(ic.lookup(o.data.oval->klass, g_classEpoch));
    return f && f->access == ACC_PUBLIC ? f : nullptr;
}

// The one test of whether a call may take the short way into f: it passes no
// block, no budget counts its calls, and a script function's parameters take
// the arguments as they come (fastCallable). A native decides the rest itself
// (callNativeInPlace).
static FE_INLINE bool shortCallable(Script *s, Func *f, int argc, bool hasBlock)
{
    return !hasBlock && !s->budget && (!f->proto || fastCallable(f, argc));
}

// How callShort went: nothing done, the callee's frame made, or a native run.
enum class Way : uint8_t { General, Entered, Ran };

// A call's short way into f, which the call's cache found, with its argc
// arguments at args (as luaD_precall is Lua's). A script function gets its
// frame (*callee), which holds self: `given` hands over the caller's reference
// to it, else the frame takes one of its own. A native runs in place, when
// `native` allows it, with self held above the arguments so that it outlives
// whatever the native does and an error unwinds it with them; its result then
// takes the arguments' place. General leaves the call to the general way, with
// nothing held. fr->pc is set to where the caller resumes.
static FE_INLINE Way callShort(Script *s, Frame *fr, const Ins *resume, Func *f, int argc, bool hasBlock, Value *args,
                               Value self, bool given, bool native, Frame **callee)
{
    if (!shortCallable(s, f, argc, hasBlock)) return Way::General;
    if (Proto *p = f->proto) {
        if (!(*callee = enterFast(s, f, p, args, argc, self))) return Way::General;
        if (!given) incref(self);
        fr->pc = resume;
        return Way::Entered;
    }
    if (!native) return Way::General;
    s->sp = args + argc;
    fr->pc = resume;
    // A namespace or a class needs no holding.
    bool counted = (1u << self.type) & REFCOUNTED;
    if (counted) {
        incref(self);
        *s->sp++ = self;
    }
    // The native is given a copy, in memory only on this path: self's own
    // address taken would keep it in memory on the way into a script's frame too.
    const Value held = self;
    bool ran = callNativeInPlace(s, f, held, args, argc);
    if (counted) {
        if (!ran) s->sp--;
        decref(self);
    }
    return ran ? Way::Ran : Way::General;
}

// The general way of every call instruction: overloads, by-reference
// parameters, blocks, budgets, missing methods. The callee's frame, if any, is
// the innermost one when it returns.
static void callGeneral(Script *s, Frame &fr, const Ins &x)
{
    if (s->budget && budgetSpent(s)) throw BudgetExhausted();
    IC *ics = fr.proto->ics.data();
    switch (x.op) {
    case OP_CALL: callGlobal(s, ics[x.c], x.a, x.b & 1); break;
    case OP_METHOD: callMethod(s, ics[x.c], x.a, x.b & 1, (x.b & 2) ? VIA_SELF : VIA_OTHER, fr.fn); break;
    case OP_SUPERMETHOD: callSuper(s, ics[x.c], x.a, x.b & 1, fr); break;
    case OP_NEW: callNew(s, x.a); break;
    case OP_SUPERCTOR: callCtor(s, x.a, x.b & 1, fr, true); break;
    case OP_SELFCTOR: callCtor(s, x.a, x.b & 1, fr, false); break;
    default: callDeliver(s, x.a, fr); break;
    }
}

// The constructor `new` of class k finds, as the cache of its instruction holds
// it: the cache takes the nearest class with constructors when its one
// constructor is a script's, and null is the general way (where the full
// search runs: that constructor may not take the arguments).
static FE_INLINE Func *cachedConstructor(IC &c, Class *k)
{
    if (c.key == k && c.epoch == g_classEpoch) return static_cast<Func *>(c.found);
    Func *only = nullptr;
    for (Class *p = k; p && !only; p = p->parentClass()) {
        auto it = p->methods.find(sym::constructor);
        if (it != p->methods.end()) only = it->second;
    }
    if (only && !only->next && only->proto) {
        c.key = k;
        c.epoch = g_classEpoch;
        c.found = only;
    }
    return nullptr;
}

// `new`'s short way, for [args][class] below sp: the object made and its
// constructor's frame entered, when the class's one constructor is a script's
// that takes these arguments; null leaves the call to the general way with
// nothing made.
static FE_INLINE Frame *constructShort(Script *s, Frame *fr, const Ins *resume, Value *sp, int argc, IC &c)
{
    const Value &cv = sp[-1];
    if (cv.type != T_CLASS) return nullptr;
    Class *k = vClass(cv);
    Func *f = cachedConstructor(c, k);
    if (!f || k->isAbstract || k->isProtocol || !shortCallable(s, f, argc, false)) return nullptr;
    s->sp = sp - 1;
    fr->pc = resume;
    Obj *o = objNew(s, k);
    Value self = mkNull();
    self.data.oval = o;
    o->refcount++;
    if (Frame *callee = enterFast(s, f, f->proto, sp - 1 - argc, argc, self, o)) return callee;
    o->refcount -= 2;
    objRelease(o);
    return nullptr;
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
    // The overflow test writes to `r`, so `v` is unchanged when the step does not fit and the
    // general path starts from the original value. Operators other than OP_ADD are taken as
    // subtraction, so callers may pass just these two.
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
    // The result may change the local's type, as when 2 becomes 2.5 after adding 0.5. Only type
    // and data are written, leaving the local's flags alone.
    if (!(dst.flags & VF_LOCKED) && numBinary(op, dst, v, &r)) {
        dst.type = r.type;
        dst.data = r.data;
        *out = r;
        return;
    }
    if (op == OP_ADD && dst.type == T_STR && !(dst.flags & VF_LOCKED)) {
        // Appending works on the local's own string. While the local is its only holder strConcat
        // can extend it in place, and otherwise it returns a new one; the pointer must be stored
        // back either way. The length is tested first, because strConcat does not check it against
        // the limit.
        TextPiece piece(s, v);
        if (vStr(dst)->length + piece.size > kMaxStringLength) raise(s, 0, "String too long");
        dst.data.sval = strConcat(vStr(dst), piece.data, piece.size);
        *out = dst;
        // The result is a second holder of the same string, hence the added count. While it lives,
        // another append has to copy, which is why the form that drops its result keeps a loop of
        // appends cheap.
        out->flags = 0;
        incref(*out);
        return;
    }
    r = binaryGeneric(s, op, dst, v);
    try {
        // The operator's result is owned here until it is handed out through `out`. If the
        // assignment refuses it, as for a constant, it is released before the error goes on.
        assign(s, dst, r);
    } catch (...) {
        decref(r);
        throw;
    }
    *out = r;
}

// `dst op= v;` by LOCALOP's rules, v on top of the stack, which the caller then pops.
static void localOpPop(Script *s, int op, Value &dst, Value *sp)
{
    Value out;
    localOp(s, op, dst, sp[-1], &out);
    decref(sp[-1]);
    decref(out);
}

void evalString(Script *s, const Value &code);
void includeFile(Script *s, const Value &path);

// ---- what the loop's handlers leave to a call ---------------------------------
// The general cases, out of the loop's way: each keeps its handler to a few
// lines, and the loop's registers to the handlers that run often.

// `++`/`--` by the full rules (stepInPlace did not apply): the value the
// expression gives (kind as INCLOCAL's a).
static Value incdec(Script *s, Value &v, int kind)
{
    if (v.type != T_INT)
        raise(s, 0, "Can't %s variables of type %s", (kind & 1) ? "decrement" : "increment", typeName(v));
    Value old = v;
    if (!(v.flags & VF_FINALSET)) {
        unsigned long u = static_cast<unsigned long>(v.data.lval);
        v.data.lval = static_cast<long>((kind & 1) ? u - 1 : u + 1);
    }
    return kind >= 2 ? mkInt(old.data.lval) : mkInt(v.data.lval);
}

// A global name's value: a variable's, or the class or namespace itself.
static Value globalValue(Script *s, IC &ic)
{
    NsEntry *e = globalEntry(s, ic);
    if (e->var) return copyOf(asValue(e->var));
    if (e->cls) return mkClass(e->cls);
    if (e->ns) return mkNs(e->ns);
    raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
}

// A global name as an assignment target or argument: a reference to its
// variable, or the class or namespace itself.
static Value globalReference(Script *s, IC &ic)
{
    NsEntry *e = globalEntry(s, ic);
    if (e->var) return mkRef(&asValue(e->var));
    if (e->cls) return mkClass(e->cls);
    if (e->ns) return mkNs(e->ns);
    raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
}

static void assignGlobal(Script *s, IC &ic, const Value &v)
{
    NsEntry *e = globalEntry(s, ic);
    if (!e->var) raise(s, 0, "Can not assign to '%s'", ic.name.c_str());
    assign(s, asValue(e->var), v);
}

// SETFIELDINDEX x by the full rules, as the chain of references it stands for
// does it, [key][value] on top of the stack: the value takes the key's place.
static void storeFieldElement(Script *s, Frame &fr, const Ins &x, Value *sp)
{
    Value baseRef = x.b ? mkRef(&fr.base[x.b - 1]) : fr.self;
    Value fieldRef = refMember(s, baseRef, fr.proto->ics[x.c], x.a, fr.fn);
    uint32_t pos = 0;
    Value ref = mkRef(refIndex(s, writable(s, fieldRef), sp[-2], &pos));
    ref.state = REF_SLOT;
    ref.aux = pos;
    storeElement(s, *writable(s, ref), sp[-1], ref);
    decref(sp[-2]);
    sp[-2] = sp[-1];
}

// FIELDELEMENT x by the full rules, as the chain of references it stands for
// and a DEREF do it, the key on top of the stack: the element goes on top.
static void fieldElement(Script *s, Frame &fr, const Ins &x, Value *sp)
{
    Value baseRef = x.b ? mkRef(&fr.base[x.b - 1]) : fr.self;
    Value fieldRef = refMember(s, baseRef, fr.proto->ics[x.c], x.a, fr.fn);
    uint32_t pos = 0;
    *sp = copyOf(*refIndex(s, writable(s, fieldRef), sp[-1], &pos));
}

// An element of an array as indexing reads it: by position, or by a string
// key, missing as void; false for the full rules.
static FE_INLINE bool readElement(const Value &av, const Value &iv, Value *out)
{
    if (av.type != T_ARR) return false;
    Arr *a = vArr(av);
    if (iv.type == T_INT) {
        if (static_cast<unsigned long>(iv.data.lval) >= static_cast<unsigned long>(a->size)) return false;
        *out = copyOf(a->items[iv.data.lval].v);
        return true;
    }
    if (iv.type != T_STR || vStr(iv)->length == 0) return false;
    int p = arrFindStr(a, vStr(iv));
    *out = p < 0 ? mkVoid() : keyedElement(a->items[p]);
    return true;
}

// MEMBERARG x by the full rules, on the base on top of the stack.
static void memberOnStack(Script *s, Frame &fr, const Ins &x, Value *sp)
{
    IC &ic = fr.proto->ics[x.c];
    Value b0 = sp[-1];
    Value r;
    if (!memberArgument(s, b0, ic, x.a & 1, fr.fn, x.b ? &fr.base[x.b - 1] : nullptr, &r))
        r = getMember(s, deref(b0), ic, x.a & 1, fr.fn);
    dropArgument(s, b0);
    sp[-1] = r;
}

// `a[] = ...`: a reference to a new void element at the end of the array ref names.
static Value appendReference(Script *s, const Value &ref)
{
    Value *slot = writable(s, ref);
    if (slot->type != T_ARR) raise(s, 0, "You can only index assign to arrays");
    Arr *a = arrUnique(*slot);
    arrAppend(a, mkVoid(), nullptr);
    Value r = mkRef(&a->items[a->size - 1].v);
    r.state = REF_SLOT;
    r.aux = static_cast<uint32_t>(a->size - 1);
    return r;
}

// `base[lo..hi]` on top of the stack (flags as SLICE's a); the new top.
static Value *sliceOnStack(Script *s, Value *sp, int flags)
{
    int n = 1 + !(flags & 1) + !(flags & 2);
    Value *first = sp - n;
    const Value *lo = (flags & 1) ? nullptr : &first[1];
    const Value *hi = (flags & 2) ? nullptr : &first[(flags & 1) ? 1 : 2];
    Value r = opSlice(s, first[0], lo, hi);
    for (int i = 0; i < n; i++) decref(first[i]);
    *first = r;
    return first + 1;
}

// The operator on the two values on top of the stack, by the full rules; its
// result takes the lower one's place.
static void binaryOnStack(Script *s, int op, Value *sp)
{
    Value v = binaryGeneric(s, op, sp[-2], sp[-1], true);
    decref(sp[-1]);
    decref(sp[-2]);
    sp[-2] = v;
}

// `av[iv] = v` by the full rules: a key made of an object by its hash(), a new
// keyed element, the element rules.
static void storeKeyed(Script *s, Value &av, const Value &iv, const Value &v)
{
    uint32_t pos = 0;
    Value *dst = keyedSlot(s, &av, iv, &pos);
    Value ref = mkRef(dst);
    ref.aux = pos;
    storeElement(s, *dst, v, ref);
}

// `monitor`: a handler for errors raised until its UNMONITOR, which resumes at target.
static void pushHandler(Script *s, Frame *fr, const Ins *target, Value *sp)
{
    if (!(fr->rare & FR_HANDLERS)) {
        fr->rare |= FR_HANDLERS;
        fr->handlerBase = static_cast<int>(s->handlers.size());
    }
    if (s->handlers.size() - fr->handlerBase >= 99) raise(s, 0, "Error Stack Overflow!");
    Handler h;
    h.frame = static_cast<int>(s->frames.size() - 1);
    h.target = target;
    h.sp = sp;
    s->handlers.push_back(h);
}

// `raise v`: v becomes err, and its str the message.
[[noreturn]] static void raiseValue(Script *s, const Value &v)
{
    if (v.type != T_OBJ || !v.data.oval || !isSubclass(static_cast<Class *>(v.data.oval->klass), s->errorClass))
        raise(s, 42, "Trying to raise exception with an expression that isn't an error object (an object created from subclass of Error)");
    Value &ev = asValue(s->errVar);
    bool same = ev.type == T_OBJ && ev.data.oval == v.data.oval;
    if (!same) {
        setValue(ev, v);
        Obj *o = vObj(v);
        int slot = objSlot(o, sym::str);
        std::string msg = slot >= 0 ? toText(s, o->fields()[slot]) : "";
        s->errorLog += "Error: " + msg + "\n";
    }
    throw ScriptError();
}

// A local declaration run (RESET's a and c): the local takes its type's
// initial value and its name. Locals belong to the whole call: a constant
// whose declaration runs again stays set, so its initialiser then fails.
static void resetLocal(Value &slot, int typeKw, int32_t c)
{
    if ((c & 1) && (slot.flags & VF_FINALSET)) return;
    Value old = slot;
    slot = typeKw == static_cast<int>(TypeKw::Number) ? mkInt(0) : defaultFor(typeKw);
    if (c & 1) slot.flags = VF_FINAL;
    slot.aux = static_cast<uint32_t>(c) >> 1;
    decref(old);
}

// A handler's name for the error: a constant local of the whole call, so a
// handler that runs again in the same call assigns it again, which fails.
static void handleVar(Script *s, Value &slot, int32_t nameTag)
{
    if (slot.flags & VF_FINALSET) raise(s, 0, "Can not assign to a constant variable.");
    setValue(slot, asValue(s->errVar));
    slot.flags = VF_LOCKED;
    slot.aux = static_cast<uint32_t>(nameTag);
}

// `eval` and `include` of the value on top of the stack, which they consume.
static void runCode(Script *s, bool isEval)
{
    Value arg = *--s->sp;
    try {
        if (isEval) evalString(s, arg);
        else includeFile(s, arg);
    } catch (...) {
        decref(arg);
        throw;
    }
    decref(arg);
}

// A for loop's test, the JLLCMPF or JLCMPIF form at `test`, run for the step
// that goes back to it: where the loop goes next, or null when the test must
// run as instructions (an operand that is no integer).
static FE_INLINE const Ins *loopTest(int op, const Ins *test, const Value *base, bool testsLocal, const Ins *code)
{
    const Value &x = base[test->b];
    long y = test->c;
    if (testsLocal) {
        const Value &w = base[test->c];
        if (w.type != T_INT) return nullptr;
        y = w.data.lval;
    }
    if (x.type != T_INT) return nullptr;
    // The test's target is in its JFALSE, the last word it covers.
    return icmp(op, x.data.lval, y) ? test + kOpLength[OP_JLLCMPF_EQ] : code + test[kOpLength[OP_JLLCMPF_EQ] - 1].c;
}
static_assert(kOpLength[OP_JLLCMPF_EQ] == kOpLength[OP_JLCMPIF_EQ], "a loop step's test is either form");

// ---- the loop -------------------------------------------------------------------
//
// Each handler is one instruction, or one fused form (opcodes.def): the form
// either does its whole sequence and goes on after it (DONE), or does what the
// sequence's first instruction does and lets the rest run. `pc` is always one
// word past the instruction being run, so `*pc` is the next word: for a fused
// form, the second word of its sequence.

#define SYNC() (s->sp = sp, fr->pc = pc)
#define RESUME() (pc = fr->pc, sp = s->sp, base = fr->base, K = fr->proto->consts.data(), ics = fr->proto->ics.data(), code = fr->proto->code.data())
#define RELOAD() (fr = &s->frames.back(), RESUME())
// Runs a frame callShort or enterFast made, from what it was made with rather than read back.
#define ENTER(F) (fr = (F), base = fr->base, sp = base + fr->proto->nlocals, pc = code = fr->proto->code.data(), \
                  K = fr->proto->consts.data(), ics = fr->proto->ics.data())

// The instruction's fields, taken out of its word where they are used, so
// that dispatch loads only the opcode's byte.
#define OPCODE (static_cast<uint8_t>(word))
#define A (static_cast<uint8_t>(word >> 8))
#define B (static_cast<uint16_t>(word >> 16))
#define C (static_cast<int32_t>(word >> 32))
// Threaded dispatch: each handler jumps straight to the next one's label.
#define NEXT() do { std::memcpy(&word, pc++, sizeof word); goto *labels[OPCODE]; } while (0)
#define CASE(NAME) L_OP_##NAME:
// The instruction being run, for the general paths, which read it whole, and
// its word, which a fused form's cache writes.
#define CURRENT (pc[-1])
#define CURRENT_WORD (pc - 1)
// Where the sequence of the fused form NAME ends, its last word, and going on
// after it.
#define AFTER(NAME) (pc + kOpLength[OP_##NAME] - 1)
#define LAST_WORD(NAME) (AFTER(NAME)[-1])
#define DONE(NAME) do { pc = AFTER(NAME); NEXT(); } while (0)
// A jump; one back (a loop's) tests one word for the budget and for work
// waiting for a safe point.
#define JUMP(TARGET) do { \
        const Ins *to_ = (TARGET); \
        if (to_ <= pc && s->heap.attention) { \
            SYNC(); \
            if (s->budget && budgetSpent(s)) throw BudgetExhausted(); \
            safePoint(s); \
        } \
        pc = to_; \
        NEXT(); \
    } while (0)
// `++`/`--` on v by the full rules, its value pushed.
#define STEP_GENERAL(V) do { SYNC(); *sp++ = incdec(s, V, A & 3); NEXT(); } while (0)
// `++`/`--` (a as INCLOCAL's) on v, its value pushed.
#define STEP(V) do { \
        long old_ = (V).data.lval; \
        if (stepInPlace(V, A)) { *sp++ = mkInt(A >= 2 ? old_ : (V).data.lval); NEXT(); } \
        STEP_GENERAL(V); \
    } while (0)
// self pushed, as SELF does it, by the fused forms that begin with a SELF.
#define PUSH_SELF() do { *sp = wordwise(self); incref(*sp); sp++; } while (0)
// The field a fused form on local b's object or on self names, its cache in the
// form's word (objectField) and the instruction's in the MEMBER or STOREMEMBER after it.
#define LOCAL_FIELD() objectField(base[B], C, A, ics[pc->c], CURRENT_WORD, false)
#define SELF_FIELD() objectField(self, C, B, ics[pc->c], CURRENT_WORD, true)
// A call by the general way, its callee's frame (if any) run next.
#define GENERAL_CALL() do { SYNC(); callGeneral(s, *fr, CURRENT); RELOAD(); NEXT(); } while (0)
// A call's short way (callShort), when it takes it.
#define SHORT_CALL(F, ARGC, FLAGS, ARGS, SELF, GIVEN, NATIVE, RESUME_AT) do { \
        Frame *callee_; \
        Way way_ = callShort(s, fr, RESUME_AT, F, ARGC, (FLAGS) & 1, ARGS, SELF, GIVEN, NATIVE, &callee_); \
        if (way_ == Way::Entered) { ENTER(callee_); NEXT(); } \
        if (way_ == Way::Ran) { sp = s->sp; pc = RESUME_AT; NEXT(); } \
    } while (0)
// A return resumes the caller's frame, the one below: frames never move.
#define LEAVE(R) do { \
        s->sp = sp; \
        popFrame(s, *fr, R); \
        if (fr <= stopFrame) return; \
        if (s->heap.attention) safePoint(s); \
        fr--; \
        RESUME(); \
        NEXT(); \
    } while (0)

// The families of fused forms, one handler per operator (O), each from its
// operands: LEFT op RIGHT, POPS values taken off the stack when the form does
// its whole sequence, FIRST the first instruction's work when it does not.
//
// Arithmetic whose result goes to the top of the stack (STORE_TOP) or on top
// of it (STORE_PUSH). ARITH_FORM has numBinary write the result into its slot
// in each of its paths, PUSHES 1 when the slot is above the top: through a
// local the compiler would join the integer and the double result into one
// register and store it from there, a few instructions more on every operator.
#define STORE_TOP(FORM, R) do { sp[-1] = R; DONE(FORM); } while (0)
#define STORE_PUSH(FORM, R) do { *sp++ = R; DONE(FORM); } while (0)
#define ARITH_FORM(FORM, O, LEFT, RIGHT, PUSHES, FIRST) CASE(FORM##_##O) { \
        if (numBinary(OP_##O, LEFT, RIGHT, sp - 1 + (PUSHES))) { \
            sp += (PUSHES); \
            DONE(FORM##_##O); \
        } \
        FIRST; \
        NEXT(); \
    }
// Arithmetic whose result a local takes: when the result is of the local's own
// type and the local is no constant; otherwise the result goes where the
// PARTIAL form would leave it and the SETLOCAL runs.
#define ARITH_SET_FORM(FORM, O, LEFT, RIGHT, DEST, POPS, PARTIAL, FIRST) CASE(FORM##_##O) { \
        Value r_; \
        if (numBinary(OP_##O, LEFT, RIGHT, &r_)) { \
            Value &d_ = (DEST); \
            if (r_.type == d_.type && !(d_.flags & VF_LOCKED)) { \
                d_.data = r_.data; \
                sp -= POPS; \
                DONE(FORM##_##O); \
            } \
            if (POPS) STORE_TOP(PARTIAL, r_); \
            STORE_PUSH(PARTIAL, r_); \
        } \
        FIRST; \
        NEXT(); \
    }
// Comparisons that branch when false, to TARGET; equality of strings and
// objects is decided here too.
#define BRANCH(FORM, TRUE_, TARGET) do { pc = (TRUE_) ? AFTER(FORM) : code + (TARGET); NEXT(); } while (0)
#define COMPARE_FORM(FORM, O, LEFT, RIGHT, POPS, TARGET, FIRST) CASE(FORM##_##O) { \
        bool t_; \
        if (bothInts(LEFT, RIGHT)) { \
            t_ = icmp(OP_##O, intOf(LEFT), intOf(RIGHT)); \
            sp -= POPS; \
            BRANCH(FORM##_##O, t_, TARGET); \
        } \
        if (dblCompare(OP_##O, LEFT, RIGHT, &t_)) { sp -= POPS; BRANCH(FORM##_##O, t_, TARGET); } \
        int same_ = plainEqual(OP_##O, LEFT, RIGHT); \
        if (same_ >= 0) { \
            for (int i_ = 0; i_ < POPS; i_++) decref(*--sp); \
            BRANCH(FORM##_##O, same_, TARGET); \
        } \
        FIRST; \
        NEXT(); \
    }
// The for loop's step, then its test (loopTest) and branch, in one dispatch.
#define LOOP_TEST(O, TEST) do { \
        const Ins *test_ = (TEST); \
        const Ins *next_ = s->heap.attention ? nullptr : loopTest(OP_##O, test_, base, A & 4, code); \
        if (!next_) JUMP(test_); \
        pc = next_; \
        NEXT(); \
    } while (0)

// The array on top indexed by KEY, a local or a constant: the INDEX after it done too.
#define INDEX_FORM(FORM, KEY) CASE(FORM) { \
        Value v_; \
        if (readElement(sp[-1], KEY, &v_)) { \
            decref(sp[-1]); \
            sp[-1] = v_; \
            DONE(FORM); \
        } \
        *sp++ = copyOf(KEY); \
        NEXT(); \
    }

// A binary operator's own handler.
#define BINARY(O) CASE(O) { \
        if (numBinary(OP_##O, sp[-2], sp[-1], &sp[-2])) { sp--; NEXT(); } \
        int same = plainEqual(OP_##O, sp[-2], sp[-1]); \
        if (same >= 0) { \
            decref(sp[-1]); \
            decref(sp[-2]); \
            sp--; \
            sp[-1] = mkBool(same); \
            NEXT(); \
        } \
        SYNC(); \
        binaryOnStack(s, OP_##O, sp); \
        sp--; \
        NEXT(); \
    }

// Every form of each family for one operator, from the operands each takes.
#define LOCAL_B base[B]
#define LOCAL_C base[C]
#define IMMEDIATE static_cast<long>(C)
#define CONSTANT K[C]
#define PUSH_IMMEDIATE *sp++ = mkInt(C)
#define PUSH_CONSTANT *sp++ = copyOf(K[C])
#define PUSH_LOCAL_B *sp++ = copyOf(base[B])
#define BINARY_ON_TOP(O) do { SYNC(); binaryOnStack(s, OP_##O, sp); sp--; } while (0)
#define ARITH_FAMILIES(O) \
    ARITH_FORM(BINI, O, sp[-1], IMMEDIATE, 0, PUSH_IMMEDIATE) \
    ARITH_FORM(BINK, O, sp[-1], CONSTANT, 0, PUSH_CONSTANT) \
    ARITH_FORM(BINL, O, sp[-1], LOCAL_B, 0, PUSH_LOCAL_B) \
    ARITH_FORM(LIBIN, O, LOCAL_B, IMMEDIATE, 1, PUSH_LOCAL_B) \
    ARITH_FORM(LLBIN, O, LOCAL_B, LOCAL_C, 1, PUSH_LOCAL_B) \
    ARITH_SET_FORM(BINISET, O, sp[-1], IMMEDIATE, LOCAL_B, 1, BINI_##O, PUSH_IMMEDIATE) \
    ARITH_SET_FORM(BINKSET, O, sp[-1], CONSTANT, LOCAL_B, 1, BINK_##O, PUSH_CONSTANT) \
    ARITH_SET_FORM(BINLSET, O, sp[-1], LOCAL_B, LOCAL_C, 1, BINL_##O, PUSH_LOCAL_B) \
    ARITH_SET_FORM(LLBINSET, O, LOCAL_B, base[static_cast<uint16_t>(C)], base[static_cast<uint32_t>(C) >> 16], 0, \
                   LLBIN_##O, PUSH_LOCAL_B) \
    CASE(OPPOP_##O) { \
        Value &d = base[B]; \
        Value r; \
        if (!(d.flags & VF_LOCKED) && numBinary(OP_##O, d, sp[-1], &r)) { \
            d.type = r.type; \
            d.data = r.data; \
            sp--; \
            DONE(OPPOP_##O); \
        } \
        SYNC(); \
        localOpPop(s, OP_##O, d, sp); \
        sp--; \
        DONE(OPPOP_##O); \
    } \
    CASE(LOPPOP_##O) { \
        Value &d = base[C]; \
        Value r; \
        if (!(d.flags & VF_LOCKED) && numBinary(OP_##O, d, base[B], &r)) { \
            d.type = r.type; \
            d.data = r.data; \
            DONE(LOPPOP_##O); \
        } \
        PUSH_LOCAL_B; \
        NEXT(); \
    } \
    CASE(LMBIN_##O) { \
        /* top op a field of local b's object, found as LMEMBER finds it */ \
        if (Value *field_ = LOCAL_FIELD()) { \
            if (numBinary(OP_##O, sp[-1], *field_, &sp[-1])) DONE(LMBIN_##O); \
            STORE_PUSH(LMEMBER, copyOf(*field_)); \
        } \
        PUSH_LOCAL_B; \
        NEXT(); \
    } \
    CASE(LLBINADD_##O) { \
        /* top + (local b op local c); when the sum is not for the short way, \
           the product is pushed for the ADD to take. */ \
        Value r; \
        if (!numBinary(OP_##O, base[B], base[C], &r)) { \
            PUSH_LOCAL_B; \
            NEXT(); \
        } \
        if (numBinary(OP_ADD, sp[-1], r, &sp[-1])) DONE(LLBINADD_##O); \
        STORE_PUSH(LLBIN_##O, r); \
    }
#define COMPARE_FAMILIES(O) \
    COMPARE_FORM(JCMPF, O, sp[-2], sp[-1], 2, C, BINARY_ON_TOP(O)) \
    COMPARE_FORM(JCMPIF, O, sp[-1], IMMEDIATE, 1, LAST_WORD(JCMPIF_##O).c, PUSH_IMMEDIATE) \
    COMPARE_FORM(JCMPKF, O, sp[-1], CONSTANT, 1, LAST_WORD(JCMPKF_##O).c, PUSH_CONSTANT) \
    COMPARE_FORM(JCMPLF, O, sp[-1], LOCAL_B, 1, C, PUSH_LOCAL_B) \
    COMPARE_FORM(JLCMPIF, O, LOCAL_B, IMMEDIATE, 0, LAST_WORD(JLCMPIF_##O).c, PUSH_LOCAL_B) \
    COMPARE_FORM(JLLCMPF, O, LOCAL_B, LOCAL_C, 0, LAST_WORD(JLLCMPF_##O).c, PUSH_LOCAL_B) \
    CASE(FORSTEP_##O) { \
        /* INCLOCAL b; POP; JMP: the test's address in c */ \
        if (!stepInPlace(base[B], A & 3)) STEP_GENERAL(base[B]); \
        LOOP_TEST(O, code + C); \
    } \
    CASE(FORSTEPL_##O) { \
        /* LOCAL b; LOCALOP; POP; JMP: the LOCALOP in the next word */ \
        if (!stepBy(base[pc->b], pc->a, base[B])) { \
            PUSH_LOCAL_B; \
            NEXT(); \
        } \
        LOOP_TEST(O, code + LAST_WORD(FORSTEPL_##O).c); \
    } \
    CASE(FORSTEPI_##O) { \
        if (!stepBy(base[pc->b], pc->a, mkInt(C))) { \
            PUSH_IMMEDIATE; \
            NEXT(); \
        } \
        LOOP_TEST(O, code + LAST_WORD(FORSTEPI_##O).c); \
    }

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
    uint64_t word;   // the instruction being run
    // Returning from the frame above this one ends the loop.
    Frame *const stopFrame = s->frames.begin() + stopDepth;
    static const void *const labels[OP_COUNT] = {
#define OP(name, length, operands) &&L_OP_##name,
#include "opcodes.def"
#undef OP
    };
    NEXT();

    // ---- values and variables
    CASE(NOP) NEXT();
    CASE(CONST) *sp++ = copyOf(K[C]); NEXT();
    CASE(INT) *sp++ = mkInt(C); NEXT();
    CASE(VOID) *sp++ = mkVoid(); NEXT();
    CASE(NULL) *sp++ = mkNull(); NEXT();
    CASE(TRUE) *sp++ = mkBool(true); NEXT();
    CASE(FALSE) *sp++ = mkBool(false); NEXT();
    CASE(POP) decref(*--sp); NEXT();
    CASE(DUP) *sp = wordwise(sp[-1]); incref(*sp); sp++; NEXT();
    CASE(LOCAL) *sp++ = copyOf(base[B]); NEXT();
    CASE(SETLOCAL) SYNC(); assignFast(s, base[B], sp[-1]); NEXT();
    CASE(CELL) *sp++ = copyOf(indirect(base[B])); NEXT();
    CASE(SETCELL) SYNC(); assignFast(s, indirectW(s, base[B]), sp[-1]); NEXT();
    CASE(UPVAL) *sp++ = copyOf(cellRead(vCell(fr->closure->upvals()[B]))); NEXT();
    CASE(CAPTURED) *sp++ = copyOf(fr->closure->upvals()[B]); NEXT();
    CASE(SETUPVAL) SYNC(); assignFast(s, cellWrite(s, vCell(fr->closure->upvals()[B])), sp[-1]); NEXT();
    CASE(GLOBAL) SYNC(); *sp++ = globalValue(s, ics[C]); NEXT();
    CASE(SETGLOBAL) SYNC(); assignGlobal(s, ics[C], sp[-1]); NEXT();
    CASE(REFLOCAL) *sp++ = mkRef(&base[B]); NEXT();
    CASE(REFCELL) *sp++ = cellReference(base[B]); NEXT();
    CASE(REFUPVAL) {
        Cell *c = vCell(fr->closure->upvals()[B]);
        *sp++ = cellOpen(c) ? passedOn(c->v) : mkRef(&c->v);
        NEXT();
    }
    CASE(REFGLOBAL) SYNC(); *sp++ = globalReference(s, ics[C]); NEXT();
    CASE(REFDYN) *sp = mkRef(&sp[-C]); sp++; NEXT();
    CASE(REFCONST) *sp++ = mkRef(const_cast<Value *>(&K[C])); NEXT();
    CASE(INCLOCAL) STEP(base[B]);
    CASE(INCUPVAL) {
        Cell *cell = vCell(fr->closure->upvals()[B]);
        if (cellOpen(cell)) SYNC();
        Value &v = cellWrite(s, cell);
        STEP(v);
    }
    CASE(PREINC) CASE(PREDEC) CASE(POSTINC) CASE(POSTDEC) {
        static_assert(OP_PREDEC - OP_PREINC == 1 && OP_POSTINC - OP_PREINC == 2 && OP_POSTDEC - OP_PREINC == 3,
                      "the kinds of INCLOCAL's a");
        SYNC();
        Value out = incdec(s, *writable(s, sp[-1]), OPCODE - OP_PREINC);
        sp--;
        for (int i = 0; i < B; i++) decref(*--sp);
        *sp++ = out;
        NEXT();
    }

    // ---- members
    CASE(SELF) { const Value &self = fr->self; PUSH_SELF(); NEXT(); }
    CASE(SUPER) *sp++ = superValue(*fr); NEXT();
    CASE(MEMBER) {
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
        Value base0 = wordwise(sp[-1]);
        Value r = getMember(s, deref(base0), ics[C], A & 1, fr->fn);
        decref(base0);
        sp[-1] = r;
        NEXT();
    }
    CASE(SUPERMEMBER) {
        SYNC();
        Value self = wordwise(sp[-1]);
        Value r = getMember(s, self, ics[C], VIA_SUPER, fr->fn);
        decref(self);
        sp[-1] = r;
        NEXT();
    }
    CASE(MEMBERARG) {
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
        memberOnStack(s, *fr, CURRENT, sp);
        NEXT();
    }
    CASE(REFMEMBER) {
        SYNC();
        Value b0 = wordwise(sp[-1]);
        sp[-1] = refMember(s, b0, ics[C], A & 3, fr->fn);
        NEXT();
    }
    CASE(STOREMEMBER) {
        Value target = deref(sp[-1]);
        if (target.type == T_OBJ && target.data.oval) {
            if (Value *field = cachedField(ics[C], vObj(target))) {
                SYNC();
                assignFast(s, *field, sp[-2]);
                decref(*--sp);
                NEXT();
            }
        }
        SYNC();
        Value ref = refMember(s, sp[-1], ics[C], A & 1, fr->fn);
        Value *dst = writable(s, ref);
        if (ref.state == REF_SLOT) storeElement(s, *dst, sp[-2], ref);
        else assign(s, *dst, sp[-2]);
        decref(*--sp);
        NEXT();
    }

    // ---- arrays
    CASE(INDEX) {
        Value v;
        if (readElement(sp[-2], sp[-1], &v)) {
            decref(sp[-1]);
            decref(sp[-2]);
            sp--;
            sp[-1] = v;
            NEXT();
        }
        SYNC();
        Value r = opIndex(s, sp[-2], sp[-1]);
        decref(sp[-1]);
        decref(sp[-2]);
        sp--;
        sp[-1] = r;
        NEXT();
    }
    CASE(REFINDEX) {
        SYNC();
        uint32_t pos = 0;
        Value r = mkRef(refIndex(s, writable(s, sp[-1]), sp[-C], &pos));
        r.state = REF_SLOT;
        r.aux = pos;
        sp[-1] = r;
        NEXT();
    }
    CASE(REFAPPEND) SYNC(); sp[-1] = appendReference(s, sp[-1]); NEXT();
    CASE(ELEMREF) {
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
                    sp--;
                    sp[-1] = o;
                    NEXT();
                }
                if (baseRef.type == T_REF && baseRef.state < REF_ELEMENT) {
                    // The base's count in heapRefs, if any, passes to the element's reference.
                    Value r = mkRef(vRef(baseRef));
                    r.state = baseRef.state == REF_FIELD ? REF_FIELD_ELEMENT : REF_ELEMENT;
                    r.aux = static_cast<uint32_t>(idx.data.lval);
                    sp--;
                    sp[-1] = r;
                    NEXT();
                }
            }
        }
        SYNC();
        Value r = elementArgument(s, baseRef, idx, A & 1, B ? &base[B - 1] : nullptr);
        decref(idx);
        dropArgument(s, baseRef);
        sp--;
        sp[-1] = r;
        NEXT();
    }
    CASE(TOKEY) {
        if (sp[-1].type == T_OBJ) {
            SYNC();
            Value k = toKey(s, sp[-1]);
            decref(sp[-1]);
            sp[-1] = k;
        }
        NEXT();
    }
    CASE(SLICE) SYNC(); sp = sliceOnStack(s, sp, A); NEXT();
    CASE(STORE) {
        SYNC();
        Value ref = wordwise(sp[-1]);
        Value v = wordwise(sp[-2]);
        Value *target = writable(s, ref);
        if (ref.state == REF_SLOT || ref.state >= REF_ELEMENT) storeElement(s, *target, v, ref);
        else assign(s, *target, v);
        sp -= 2;
        for (int i = 0; i < B; i++) decref(*--sp);
        *sp++ = v;
        NEXT();
    }
    CASE(DEREF) sp[-1] = copyOf(*refRead(sp[-1])); NEXT();
    CASE(ARRAY) *sp++ = mkArr(arrNew(C)); NEXT();
    CASE(ARRAYADD) {
        arrAppend(vArr(sp[-2]), sp[-1], nullptr);
        decref(*--sp);
        NEXT();
    }
    CASE(ARRAYKEY) {
        SYNC();
        storeKeyed(s, sp[-3], sp[-2], sp[-1]);
        decref(sp[-1]);
        decref(sp[-2]);
        sp -= 2;
        NEXT();
    }
    CASE(APPENDLOCAL) {
        Value &slot = base[B];
        if (slot.type != T_ARR) {
            SYNC();
            raise(s, 0, "You can only index assign to arrays");
        }
        arrPush(arrUnique(slot), sp[-1]);
        NEXT();
    }
    CASE(SETINDEXLL) CASE(SETINDEXLLPOP) {
        Value *array = &base[B];
        if (A) {
            SYNC();
            array = &indirectW(s, base[B]);
        }
        Value &av = *array;
        const Value &iv = base[C];
        if (!storeIndexFast(av, iv, sp[-1]) && !storeKeyFast(av, iv, sp[-1])) {
            SYNC();
            storeKeyed(s, av, iv, sp[-1]);
        }
        if (OPCODE == OP_SETINDEXLLPOP) {
            decref(*--sp);
            DONE(SETINDEXLLPOP);
        }
        NEXT();
    }

    CASE(SETINDEXLI) CASE(SETINDEXLIPOP) {
        Value &av = base[B];
        const Value iv = mkInt(C);
        if (!storeIndexFast(av, iv, sp[-1])) {
            SYNC();
            storeKeyed(s, av, iv, sp[-1]);
        }
        if (OPCODE == OP_SETINDEXLIPOP) {
            decref(*--sp);
            DONE(SETINDEXLIPOP);
        }
        NEXT();
    }

    // ---- operators: a handler each, so the operator is known where the
    // operands' types are tested
    FE_EACH_ARITH(BINARY)
    FE_EACH_COMPARE(BINARY)
    FE_EACH_BITWISE(BINARY)
    CASE(NEG) {
        if (sp[-1].type == T_DBL) {
            sp[-1].data.dval = 0.0 - sp[-1].data.dval;
            NEXT();
        }
        if (sp[-1].type == T_INT && sp[-1].data.lval != INT64_MIN) {
            sp[-1].data.lval = -sp[-1].data.lval;
            NEXT();
        }
        SYNC();
        sp[-1] = opNeg(s, sp[-1]);
        NEXT();
    }
    CASE(POS) SYNC(); sp[-1] = opPos(s, sp[-1]); NEXT();
    CASE(NOT) {
        bool t = isTrue(sp[-1]);
        decref(sp[-1]);
        sp[-1] = mkBool(!t);
        NEXT();
    }
    CASE(ISA) {
        bool r = std::strcmp(typeName(sp[-1]), typeKwName(static_cast<TypeKw>(A))) == 0;
        decref(sp[-1]);
        sp[-1] = mkBool(r);
        NEXT();
    }
    CASE(INSTANCEOF) {
        Value v = wordwise(sp[-2]), c = wordwise(sp[-1]);
        bool r = v.type == T_OBJ && v.data.oval && c.type == T_CLASS && v.data.oval->klass == c.data.cval;
        decref(c);
        decref(v);
        sp--;
        sp[-1] = mkBool(r);
        NEXT();
    }
    CASE(CASEEQ) {
        SYNC();
        bool m = caseMatches(s, sp[-2], sp[-1]);
        decref(sp[-1]);
        sp[-1] = mkBool(m);
        NEXT();
    }

    // ---- jumps
    CASE(JMP) JUMP(code + C);
    // The condition is tested where it lies: the handler before it has just
    // stored it, a word at a time, and a copy of it whole would be a load those
    // stores cannot forward to.
    CASE(JFALSE) {
        bool t = isTrue(sp[-1]);
        decref(*--sp);
        if (!t) pc = code + C;
        NEXT();
    }
    CASE(JTRUE) {
        bool t = isTrue(sp[-1]);
        decref(*--sp);
        if (t) JUMP(code + C);
        NEXT();
    }
    CASE(ANDJ) {
        bool t = isTrue(sp[-1]);
        decref(*--sp);
        if (!t) {
            *sp++ = mkBool(false);
            pc = code + C;
        }
        NEXT();
    }
    CASE(ORJ) {
        bool t = isTrue(sp[-1]);
        decref(*--sp);
        if (t) {
            *sp++ = mkBool(true);
            pc = code + C;
        }
        NEXT();
    }

    // ---- calls: [args...][block if b][designator], the designator (receiver,
    // class) on top, so the arguments sit where the callee's frame begins
    CASE(CALL) {
        IC &c = ics[C];
        Func *f = c.fn;
        if (c.key == s->main && f && !f->next) SHORT_CALL(f, A, B, sp - A, mkNs(s->main), true, true, pc);
        GENERAL_CALL();
    }
    CASE(METHOD) {
        IC &c = ics[C];
        // The receiver as stored: a reference heapRefs does not count is read through.
        const Value *recv = &sp[-1];
        if (recv->type == T_REF && !holdsObject(*recv)) recv = refRead(*recv);
        if (recv->type == T_NS && c.key == recv->data.nval && c.found) {
            // A namespace's native, as hosts' modules call them.
            Func *f = static_cast<NsEntry *>(c.found)->fn;
            if (f && !f->next && !f->proto) SHORT_CALL(f, A, B, sp - 1 - A, *recv, true, true, pc);
        } else if (Func *f = cachedMethod(c, *recv)) {
            // A receiver taken by value hands its reference to the frame.
            SHORT_CALL(f, A, B, sp - 1 - A, *recv, sp[-1].type != T_REF, false, pc);
        }
        GENERAL_CALL();
    }
    CASE(NEW) {
        if (Frame *callee = constructShort(s, fr, pc, sp, A, ics[C])) {
            ENTER(callee);
            NEXT();
        }
        GENERAL_CALL();
    }
    CASE(SUPERMETHOD) CASE(SUPERCTOR) CASE(SELFCTOR) CASE(DELIVER) GENERAL_CALL();
    CASE(GMETHOD) {
        // A namespace's native by the namespace's global name, as in `Array.size(a)`,
        // the global's entry and the namespace's function each found by its cache.
        const Ins &call = LAST_WORD(GMETHOD);
        IC &g = ics[C], &c = ics[call.c];
        NsEntry *e = g.key == s->main ? static_cast<NsEntry *>(g.found) : nullptr;
        if (e && !e->var && !e->cls && e->ns && c.key == e->ns && c.found) {
            Func *f = static_cast<NsEntry *>(c.found)->fn;
            if (f && !f->next && !f->proto) SHORT_CALL(f, call.a, call.b, sp - call.a, mkNs(e->ns), true, true, AFTER(GMETHOD));
        }
        SYNC();
        *sp++ = globalReference(s, g);
        NEXT();
    }
    CASE(LMETHOD) {
        // The receiver is read from its local, with no reference pushed.
        const Ins &call = LAST_WORD(LMETHOD);
        if (Func *f = cachedMethod(ics[call.c], base[B]))
            SHORT_CALL(f, call.a, call.b, sp - call.a, base[B], false, true, AFTER(LMETHOD));
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(LLMETHOD) {
        // The one argument goes in as the value it is: a method the short
        // way takes has no reference parameters. A native changes an array it
        // is given in place, in its caller's variable, so an array goes in by
        // reference, the general way.
        // The receiver is read before the argument is pushed: read after,
        // as far as the compiler knows that store may have changed it, and
        // what cachedMethod found of its type would be tested again.
        const Ins &call = LAST_WORD(LLMETHOD);
        const Value &arg = base[B];
        const Value recv = base[pc->b];
        if (arg.type != T_REF) {
            if (Func *f = cachedMethod(ics[call.c], recv)) {
                *sp = copyOf(arg);
                SHORT_CALL(f, call.a, call.b, sp, recv, false, arg.type != T_ARR, AFTER(LLMETHOD));
                decref(*sp);
            }
        }
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(EMETHOD) {
        // [args][index]: the receiver is the array element itself, with no
        // reference made to it; the index, an integer, needs no release.
        const Value &av = base[B], &idx = sp[-1];
        if (av.type == T_ARR && idx.type == T_INT && static_cast<unsigned long>(idx.data.lval) < static_cast<unsigned long>(vArr(av)->size)) {
            const Ins &call = LAST_WORD(EMETHOD);
            Value o = unflagged(vArr(av)->items[idx.data.lval].v);
            if (Func *f = cachedMethod(ics[call.c], o))
                SHORT_CALL(f, call.a, call.b, sp - 1 - call.a, o, false, false, AFTER(EMETHOD));
        }
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(CLOSURE) SYNC(); *sp++ = makeClosure(s, *fr, fr->proto->children[C]); NEXT();
    CASE(RETURN) {
        Value r = wordwise(*--sp);
        if (r.type == T_REF) {
            r = *refRead(r);
            incref(r);
        }
        LEAVE(unflagged(r));
    }
    CASE(RETVOID) LEAVE(mkVoid());
    CASE(LOCALRETURN) {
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

    // ---- errors, declarations and the rest
    CASE(MONITOR) SYNC(); pushHandler(s, fr, code + C, sp); NEXT();
    CASE(UNMONITOR) {
        if ((fr->rare & FR_HANDLERS) && static_cast<int>(s->handlers.size()) > fr->handlerBase) s->handlers.pop_back();
        NEXT();
    }
    CASE(RAISE) SYNC(); raiseValue(s, sp[-1]);
    CASE(RESET) {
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
        resetLocal(base[B], A, C);
        NEXT();
    }
    CASE(RESETCELL) resetLocal(indirectW(s, base[B]), A, C); NEXT();
    CASE(HANDLEVAR) SYNC(); handleVar(s, A ? indirectW(s, base[B]) : base[B], C); NEXT();
    CASE(ARGUMENTS) *sp++ = argumentsOf(*fr); NEXT();
    CASE(RECIPIENT) {
        Value v = mkNull();
        if (Obj *block = fr->block()) {
            v.data.oval = block;
            block->refcount++;
        }
        *sp++ = v;
        NEXT();
    }
    CASE(EVAL) CASE(INCLUDE) SYNC(); runCode(s, OPCODE == OP_EVAL); RELOAD(); NEXT();

    // ---- fused forms on locals, members and arrays
    CASE(SETLOCALPOP) {
        Value &d = base[B];
        const Value &v = sp[-1];
        if (!(d.flags & VF_LOCKED) && (d.type == v.type || (((1u << d.type) & kNumbers) && ((1u << v.type) & kNumbers)))) {
            // The value on top moves into the local, its count with it.
            Value old = d;
            d.type = v.type;
            d.data = v.data;
            sp--;
            decref(old);
            DONE(SETLOCALPOP);
        }
        SYNC();
        assignFast(s, d, v);
        decref(*--sp);
        DONE(SETLOCALPOP);
    }
    CASE(SETUPVALPOP) {
        SYNC();
        assignFast(s, cellWrite(s, vCell(fr->closure->upvals()[B])), sp[-1]);
        decref(*--sp);
        DONE(SETUPVALPOP);
    }
    CASE(INCLOCALPOP) {
        if (stepInPlace(base[B], A)) DONE(INCLOCALPOP);
        STEP_GENERAL(base[B]);
    }
    CASE(INCUPVALPOP) {
        Cell *cell = vCell(fr->closure->upvals()[B]);
        if (cellOpen(cell)) SYNC();
        Value &v = cellWrite(s, cell);
        if (stepInPlace(v, A)) DONE(INCUPVALPOP);
        STEP_GENERAL(v);
    }
    CASE(INCJMP) {
        // A for loop's `i++` and its jump back to the test.
        if (stepInPlace(base[B], A)) JUMP(code + LAST_WORD(INCJMP).c);
        STEP_GENERAL(base[B]);
    }
    CASE(SETFIELDINDEX) CASE(SETFIELDINDEXPOP) {
        // [key][value]: element key of the field of self (b: 0) or of local b - 1
        const Value &o = B ? base[B - 1] : fr->self;
        Value *field = o.type == T_OBJ && o.data.oval ? cachedField(ics[C], vObj(o)) : nullptr;
        if (field && storeIndexFast(*field, sp[-2], sp[-1])) {
            sp[-2] = wordwise(sp[-1]);   // an integer key needs no release
        } else if (field && storeKeyFast(*field, sp[-2], sp[-1])) {
            decref(sp[-2]);
            sp[-2] = wordwise(sp[-1]);
        } else {
            SYNC();
            storeFieldElement(s, *fr, CURRENT, sp);
        }
        sp--;
        if (OPCODE == OP_SETFIELDINDEX) NEXT();
        decref(*--sp);
        DONE(SETFIELDINDEXPOP);
    }
    INDEX_FORM(LINDEX, base[B])
    INDEX_FORM(KINDEX, K[C])
    CASE(FIELDELEMENT) {
        // [key]: element key of the field of self (b: 0) or of local b - 1, read to
        // be written back; an array shared would be copied first, the full way.
        const Value &o = B ? base[B - 1] : fr->self;
        Value *field = o.type == T_OBJ && o.data.oval ? cachedField(ics[C], vObj(o)) : nullptr;
        const Value &iv = sp[-1];
        if (field && field->type == T_ARR && vArr(*field)->refcount == 1 && (iv.type == T_INT || iv.type == T_STR)) {
            Arr *a = vArr(*field);
            int p = iv.type == T_STR ? (vStr(iv)->length ? arrFindStr(a, vStr(iv)) : -1)
                    : static_cast<unsigned long>(iv.data.lval) < static_cast<unsigned long>(a->size) ? static_cast<int>(iv.data.lval) : -1;
            if (p >= 0) {
                *sp++ = copyOf(a->items[p].v);
                NEXT();
            }
        }
        SYNC();
        fieldElement(s, *fr, CURRENT, sp);
        sp++;
        NEXT();
    }
    CASE(SELFINCPOP) {
        const Value &self = fr->self;
        if (self.type == T_OBJ && self.data.oval) {
            Value *field = cachedField(ics[C], vObj(self));
            if (field && stepInPlace(*field, A)) DONE(SELFINCPOP);
        }
        PUSH_SELF();
        NEXT();
    }
    CASE(LINCPOP) {
        const Value &o = base[B];
        if (o.type == T_OBJ && o.data.oval) {
            Value *field = cachedField(ics[C], vObj(o));
            if (field && stepInPlace(*field, A)) DONE(LINCPOP);
        }
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(EINCPOP) {
        // [key]: an integer position within an array held once, the element an integer
        Value &av = base[B];
        const Value &iv = sp[-1];
        if (av.type == T_ARR && iv.type == T_INT && vArr(av)->refcount == 1 &&
            static_cast<unsigned long>(iv.data.lval) < static_cast<unsigned long>(vArr(av)->size) &&
            stepInPlace(vArr(av)->items[iv.data.lval].v, A)) {
            sp--;
            DONE(EINCPOP);
        }
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(LSTOREMEMBERPOP) {
        if (Value *field = LOCAL_FIELD()) {
            SYNC();
            assignFast(s, *field, sp[-1]);
            decref(*--sp);
            DONE(LSTOREMEMBERPOP);
        }
        *sp++ = mkRef(&base[B]);
        NEXT();
    }
    CASE(LOCALOP) CASE(LOCALOPPOP) {
        Value &dst = base[B];
        Value out;
        if (dst.type == T_INT && sp[-1].type == T_INT && !(dst.flags & VF_LOCKED) &&
            intBinary(A, dst.data.lval, sp[-1].data.lval, &out)) {
            dst.data.lval = out.data.lval;
            if (OPCODE == OP_LOCALOP) {
                sp[-1] = out;
                NEXT();
            }
            sp--;
            DONE(LOCALOPPOP);
        }
        SYNC();
        if (OPCODE == OP_LOCALOPPOP) {
            localOpPop(s, A, dst, sp);
            sp--;
            DONE(LOCALOPPOP);
        }
        localOp(s, A, dst, sp[-1], &out);
        decref(sp[-1]);
        sp[-1] = out;
        NEXT();
    }
    CASE(SELFMEMBER) {
        const Value &self = fr->self;
        if (Value *field = SELF_FIELD()) {
            *sp++ = copyOf(*field);
            DONE(SELFMEMBER);
        }
        PUSH_SELF();
        NEXT();
    }
    CASE(LMEMBER) {
        if (Value *field = LOCAL_FIELD()) {
            *sp++ = copyOf(*field);
            DONE(LMEMBER);
        }
        *sp++ = copyOf(base[B]);
        NEXT();
    }
    CASE(SELFSTOREPOP) {
        const Value &self = fr->self;
        if (Value *field = SELF_FIELD()) {
            SYNC();
            assignFast(s, *field, sp[-1]);
            decref(*--sp);
            DONE(SELFSTOREPOP);
        }
        PUSH_SELF();
        NEXT();
    }
    CASE(LOCALKEY) {
        *sp++ = copyOf(base[B]);
        if (sp[-1].type != T_OBJ) DONE(LOCALKEY);
        NEXT();
    }
    CASE(LLINDEX) {
        const Value &av = A ? indirect(base[B]) : base[B], &iv = base[C];
        if (av.type == T_ARR && iv.type == T_INT) {
            Arr *a = vArr(av);
            long i = iv.data.lval;
            if (i >= 0 && i < a->size) {
                *sp++ = copyOf(a->items[i].v);
                DONE(LLINDEX);
            }
        } else if (av.type == T_ARR && iv.type == T_STR && vStr(iv)->length > 0) {
            Arr *a = vArr(av);
            int p = arrFindStr(a, vStr(iv));
            *sp++ = p < 0 ? mkVoid() : keyedElement(a->items[p]);
            DONE(LLINDEX);
        }
        *sp++ = copyOf(av);
        NEXT();
    }
    CASE(LLELEMREF) {
        // What REFLOCAL or REFCELL and ELEMREF make of local c and an integer in
        // local b, when ELEMREF does it itself (its short way).
        const Value &idx = base[B];
        if (idx.type == T_INT) {
            Value baseRef = (A & 1) ? cellReference(base[C]) : mkRef(&base[C]);
            const Value &arr = *vRef(baseRef);
            if (baseRef.state < REF_ELEMENT && arr.type == T_ARR &&
                static_cast<unsigned long>(idx.data.lval) < static_cast<unsigned long>(vArr(arr)->size)) {
                const Value &el = vArr(arr)->items[idx.data.lval].v;
                if ((A & 2) && el.type == T_OBJ) {
                    *sp++ = copyOf(el);
                    DONE(LLELEMREF);
                }
                Value r = mkRef(vRef(baseRef));
                r.state = REF_ELEMENT;
                r.aux = static_cast<uint32_t>(idx.data.lval);
                *sp++ = r;
                DONE(LLELEMREF);
            }
        }
        *sp++ = copyOf(idx);
        NEXT();
    }
    CASE(JLLINDEXF) {
        const Value &av = base[B], &iv = base[C];
        if (av.type == T_ARR && iv.type == T_INT) {
            Arr *a = vArr(av);
            long i = iv.data.lval;
            if (i >= 0 && i < a->size) BRANCH(JLLINDEXF, isTrue(a->items[i].v), LAST_WORD(JLLINDEXF).c);
        }
        *sp++ = copyOf(av);
        NEXT();
    }
    CASE(KSETINDEXLLPOP) {
        // The SETINDEXLL's locals are in the next word.
        if (storeIndexFast(base[pc->b], base[pc->c], K[C])) DONE(KSETINDEXLLPOP);
        *sp++ = copyOf(K[C]);
        NEXT();
    }
    CASE(KAPPENDLOCALPOP) {
        Value &slot = base[pc->b];
        if (slot.type == T_ARR) {
            arrPush(arrUnique(slot), K[C]);
            DONE(KAPPENDLOCALPOP);
        }
        *sp++ = copyOf(K[C]);
        NEXT();
    }

    // ---- the operator families (opcodes.def), each from its operands
    FE_EACH_ARITH(ARITH_FAMILIES)
    FE_EACH_COMPARE(COMPARE_FAMILIES)
}

// Runs the frames above stopDepth to their end. An error raised anywhere inside arrives here as a
// C++ exception; if unwind finds a handler, the loop is entered again at its target, otherwise the
// error goes on to the caller with those frames already gone.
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
