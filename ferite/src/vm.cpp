// The dispatch loop. Script-to-script calls push a frame and stay in this
// loop; only calls the engine makes on its own behalf (toString, destructors,
// attribute_missing, natives calling back) nest a new loop on the C stack.
#include <cmath>
#include <cstdlib>
#include "ast.h"
#include "compiler.h"
#include "ops.h"
#include "vm.h"

namespace fe {

static const size_t kStackValues = size_t(1) << 21;

void vmInit(Script *s)
{
    s->stack = static_cast<Value *>(std::malloc(sizeof(Value) * kStackValues));
    if (!s->stack) std::abort();
    s->stackEnd = s->stack + kStackValues;
    s->sp = s->stack;
    s->frames.reserve(kMaxDepth + 16);
}

void vmFree(Script *s)
{
    while (s->sp > s->stack) decref(*--s->sp);
    std::free(s->stack);
    s->stack = s->sp = s->stackEnd = nullptr;
}

// Frees what a frame holds and leaves `result` in its first slot.
static void leaveFrame(Script *s, Value result)
{
    Frame &fr = s->frames.back();
    if (fr.ctorObj) {
        bool refused = result.type == T_OBJ && result.data.oval == nullptr;
        decref(result);
        result = refused ? mkNull() : mkVoid();
        if (!refused) {
            result.type = T_OBJ;
            result.data.oval = fr.ctorObj;
            fr.ctorObj->refcount++;
        }
        fr.ctorObj->refcount--;
        if (fr.ctorObj->refcount == 0) objRelease(fr.ctorObj);
    }
    while (s->sp > fr.base) decref(*--s->sp);
    decref(fr.self);
    if (fr.recipient) {
        Value b = mkVoid();
        b.type = T_OBJ;
        b.data.oval = fr.recipient;
        decref(b);
    }
    if (fr.extraArgs) decref(mkArr(fr.extraArgs));
    s->handlers.resize(fr.handlerBase);
    s->heapRefs -= fr.heapRefs;
    *s->sp++ = result;
    s->frames.pop_back();
}

// Finds the innermost handler for the error being raised, unwinding frames
// down to `stopDepth`. False when the error leaves this loop.
static bool unwind(Script *s, size_t stopDepth)
{
    while (s->frames.size() > stopDepth) {
        Frame &fr = s->frames.back();
        if (static_cast<int>(s->handlers.size()) > fr.handlerBase) {
            Handler h = s->handlers.back();
            s->handlers.pop_back();
            while (s->sp > h.sp) decref(*--s->sp);
            fr.pc = h.target;
            s->errorLog.clear();
            // References into objects given up on the way out are no longer held.
            int held = 0;
            for (Value *v = s->stack; v < s->sp; v++)
                if (v->type == T_REF && v->state == 2) held++;
            s->heapRefs = held;
            return true;
        }
        appendTrace(s, fr);
        leaveFrame(s, mkVoid());
        decref(*--s->sp);
    }
    return false;
}

static void safePoint(Script *s)
{
    if (s->heapRefs != 0) return;
    if (!s->pendingFree.empty()) drainPending(s);
    if (s->heap.allocatedSinceCollect > s->heap.threshold) gcCollect(s, &s->heap);
}

static inline void assignFast(Script *s, Value &dst, const Value &src)
{
    if (dst.type == src.type && dst.type <= T_DBL && dst.type != T_STR && !(dst.flags & VF_FINAL)) {
        dst.data = src.data;
        return;
    }
    assign(s, dst, src);
}

Value *writable(Script *s, const Value &ref)
{
    Value *t = refWrite(ref);
    if (!t) raise(s, 0, "Index %u is out of array bounds", ref.aux);
    return t;
}

// Storage an indirect slot names: a cell's value, a reference's target, or the slot.
static inline Value &indirect(Value &slot)
{
    if (slot.type == T_CELL) return vCell(slot)->v;
    if (slot.type == T_REF) return *refRead(slot);
    return slot;
}

static inline Value &indirectW(Script *s, Value &slot)
{
    if (slot.type == T_CELL) return vCell(slot)->v;
    if (slot.type == T_REF) return *writable(s, slot);
    return slot;
}

static void storeElement(Script *s, Value &dst, const Value &src, const Value &ref)
{
    uint8_t t = dst.type, u = src.type;
    bool num = t == T_INT || t == T_DBL;
    if (t == T_VOID || t == u || (num && (u == T_INT || u == T_DBL || u == T_BOOL))) {
        if (dst.flags & VF_FINAL) {
            if (dst.flags & VF_FINALSET) raise(s, 0, "Can not assign to a constant variable.");
            dst.flags |= VF_FINALSET;
        }
        setValue(dst, src);
        return;
    }
    Elem *e = reinterpret_cast<Elem *>(&dst);
    std::string where = e->key ? "\"" + strStd(e->key) + "\"" : std::to_string(ref.aux);
    raise(s, 0, "Trying to set variable of type %s at index %s when a variable of type %s already exists",
          typeName(src), where.c_str(), typeName(dst));
}

static void incdec(Script *s, Value &v, int kind, Value *out)
{
    if (v.type != T_INT)
        raise(s, 0, "Can't %s variables of type %s", (kind & 1) ? "decrement" : "increment", typeName(v));
    Value old = v;
    if (!((v.flags & VF_FINAL) && (v.flags & VF_FINALSET))) {
        unsigned long u = static_cast<unsigned long>(v.data.lval);
        v.data.lval = static_cast<long>((kind & 1) ? u - 1 : u + 1);
    }
    *out = kind >= 2 ? mkInt(old.data.lval) : mkInt(v.data.lval);
}

static Value toKey(Script *s, const Value &idx)
{
    if (idx.type == T_OBJ && idx.data.oval) {
        Func *h = findMethod(static_cast<Class *>(idx.data.oval->klass), intern("hash"), false);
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
        int p = arrFindKey(a, k->data, k->length);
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

static Value argumentsOf(Frame &fr)
{
    Arr *a = arrNew(fr.argc);
    int np = fr.proto ? fr.proto->nparams : 0;
    for (int i = 0; i < np; i++) {
        Value v = fr.base[i];
        if (v.type == T_CELL) v = vCell(v)->v;
        else if (v.type == T_REF) v = *refRead(v);
        arrAppend(a, v, nullptr);
    }
    if (fr.extraArgs)
        for (int i = 0; i < fr.extraArgs->size; i++) arrAppend(a, fr.extraArgs->items[i].v, nullptr);
    return mkArr(a);
}

void evalString(Script *s, const Value &code);
void includeFile(Script *s, const Value &path);

#define SYNC() (s->sp = sp, fr->pc = pc)
#define RELOAD() (fr = &s->frames.back(), pc = fr->pc, sp = s->sp, base = fr->base, K = fr->proto->consts.data(), ics = fr->proto->ics.data())

static void loop(Script *s, size_t stopDepth)
{
    Frame *fr;
    const Ins *pc;
    Value *sp;
    Value *base;
    const Value *K;
    IC *ics;
    RELOAD();
    for (;;) {
        const Ins ins = *pc++;
        switch (ins.op) {
        case OP_NOP: break;
        case OP_CONST: {
            Value v = K[ins.c];
            v.flags = 0;
            incref(v);
            *sp++ = v;
            break;
        }
        case OP_INT: *sp++ = mkInt(ins.c); break;
        case OP_VOID: *sp++ = mkVoid(); break;
        case OP_NULL: *sp++ = mkNull(); break;
        case OP_TRUE: *sp++ = mkBool(true); break;
        case OP_FALSE: *sp++ = mkBool(false); break;
        case OP_POP: decref(*--sp); break;
        case OP_DUP: *sp = sp[-1]; incref(*sp); sp++; break;
        case OP_LOCAL: {
            Value v = base[ins.b];
            v.flags = 0;
            incref(v);
            *sp++ = v;
            break;
        }
        case OP_SETLOCAL:
            SYNC();
            assignFast(s, base[ins.b], sp[-1]);
            break;
        case OP_CELL: {
            Value v = indirect(base[ins.b]);
            v.flags = 0;
            incref(v);
            *sp++ = v;
            break;
        }
        case OP_SETCELL:
            SYNC();
            assignFast(s, indirectW(s, base[ins.b]), sp[-1]);
            break;
        case OP_UPVAL: {
            Value v = fr->closure->cells[ins.b]->v;
            v.flags = 0;
            incref(v);
            *sp++ = v;
            break;
        }
        case OP_SETUPVAL:
            SYNC();
            assignFast(s, fr->closure->cells[ins.b]->v, sp[-1]);
            break;
        case OP_GLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[ins.c]);
            Value v;
            if (e->var) { v = asValue(e->var); v.flags = 0; incref(v); }
            else if (e->cls) v = mkClass(e->cls);
            else if (e->ns) v = mkNs(e->ns);
            else raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ics[ins.c].name.c_str());
            *sp++ = v;
            break;
        }
        case OP_SETGLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[ins.c]);
            if (!e->var) raise(s, 0, "Can not assign to '%s'", ics[ins.c].name.c_str());
            assign(s, asValue(e->var), sp[-1]);
            break;
        }
        case OP_REFLOCAL: *sp++ = mkRef(&base[ins.b]); break;
        case OP_REFCELL: {
            Value &slot = base[ins.b];
            *sp++ = slot.type == T_REF ? slot : mkRef(&indirect(slot));
            break;
        }
        case OP_REFUPVAL: *sp++ = mkRef(&fr->closure->cells[ins.b]->v); break;
        case OP_REFGLOBAL: {
            SYNC();
            NsEntry *e = globalEntry(s, ics[ins.c]);
            if (e->var) *sp++ = mkRef(&asValue(e->var));
            else if (e->cls) *sp++ = mkClass(e->cls);
            else if (e->ns) *sp++ = mkNs(e->ns);
            else raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ics[ins.c].name.c_str());
            break;
        }
        case OP_REFDYN: *sp = mkRef(&sp[-ins.c]); sp++; break;
        case OP_INCLOCAL: {
            Value &v = base[ins.b];
            if (v.type == T_INT && !(v.flags & VF_FINAL)) {
                long old = v.data.lval;
                v.data.lval = static_cast<long>((ins.a & 1) ? static_cast<unsigned long>(old) - 1 : static_cast<unsigned long>(old) + 1);
                *sp++ = mkInt(ins.a >= 2 ? old : v.data.lval);
                break;
            }
            SYNC();
            Value out;
            incdec(s, v, ins.a, &out);
            *sp++ = out;
            break;
        }
        case OP_SELF: *sp = fr->self; incref(*sp); sp++; break;
        case OP_SUPER: {
            Value v = mkVoid();
            if (fr->fn && fr->fn->cls) {
                if (fr->self.type == T_OBJ) { v = fr->self; incref(v); }
                else if (fr->fn->cls->parent) v = mkClass(fr->fn->cls->parentClass());
            } else if (fr->fn && fr->fn->ns && fr->fn->ns->container) {
                v = mkNs(static_cast<Namespace *>(fr->fn->ns->container));
            }
            *sp++ = v;
            break;
        }
        case OP_MEMBER: {
            SYNC();
            Value base0 = sp[-1];
            Value r = getMember(s, deref(base0), ics[ins.c], ins.a & 1, fr->fn);
            decref(base0);
            sp[-1] = r;
            break;
        }
        case OP_SUPERMEMBER: {
            SYNC();
            Value self = sp[-1];
            Value r = superMember(s, self, ics[ins.c], fr->fn);
            decref(self);
            sp[-1] = r;
            break;
        }
        case OP_MEMBERARG: {
            SYNC();
            Value b0 = sp[-1];
            if (b0.type == T_OBJ && b0.data.oval) {
                int slot = objSlot(vObj(b0), ics[ins.c].sym);
                Class *c = static_cast<Class *>(b0.data.oval->klass);
                if (slot >= 0 && c->layout[slot].access == ACC_PUBLIC) {
                    // The object stays alive while the reference is out: nothing is
                    // freed while heapRefs is non-zero.
                    Value r = mkRef(&vObj(b0)->fields[slot]);
                    r.state = 2;
                    s->heapRefs++;
                    decref(b0);
                    sp[-1] = r;
                    break;
                }
            }
            Value r = getMember(s, deref(b0), ics[ins.c], ins.a & 1, fr->fn);
            decref(b0);
            sp[-1] = r;
            break;
        }
        case OP_REFMEMBER: {
            SYNC();
            Value b0 = sp[-1];
            uint8_t state = 0;
            uint32_t aux = 0;
            Value *target = refMember(s, b0, ics[ins.c], ins.a & 1, fr->fn, &state, &aux);
            Value r = mkRef(target);
            r.state = state;
            r.aux = aux;
            sp[-1] = r;
            break;
        }
        case OP_INDEX: {
            SYNC();
            Value r = opIndex(s, sp[-2], sp[-1]);
            decref(sp[-1]);
            decref(sp[-2]);
            sp -= 2;
            *sp++ = r;
            break;
        }
        case OP_REFINDEX: {
            SYNC();
            uint32_t pos = 0;
            Value *target = refIndex(s, writable(s, sp[-1]), sp[-ins.c], &pos);
            Value r = mkRef(target);
            r.state = 1;
            r.aux = pos;
            sp[-1] = r;
            break;
        }
        case OP_REFAPPEND: {
            SYNC();
            Value *slot = writable(s, sp[-1]);
            if (slot->type != T_ARR) raise(s, 0, "You can only index assign to arrays");
            Arr *a = arrUnique(*slot);
            arrAppend(a, mkVoid(), nullptr);
            Value r = mkRef(&a->items[a->size - 1].v);
            r.state = 1;
            r.aux = static_cast<uint32_t>(a->size - 1);
            sp[-1] = r;
            break;
        }
        case OP_ELEMREF: {
            // [index][base ref] -> an element reference, or the element's value
            // when the base is not an array (a string's character, say).
            SYNC();
            Value *arrSlot = writable(s, sp[-1]);
            Value idx = sp[-2];
            if (arrSlot->type == T_ARR) {
                uint32_t pos = 0;
                refIndex(s, arrSlot, idx, &pos);
                Value r = mkRef(arrSlot);
                r.state = 3;
                r.aux = pos;
                decref(idx);
                sp[-2] = r;
            } else {
                Value v = opIndex(s, *arrSlot, idx);
                decref(idx);
                sp[-2] = v;
            }
            sp--;
            break;
        }
        case OP_TOKEY: {
            if (sp[-1].type == T_OBJ) {
                SYNC();
                Value k = toKey(s, sp[-1]);
                decref(sp[-1]);
                sp[-1] = k;
            }
            break;
        }
        case OP_SLICE: {
            SYNC();
            int n = 1 + !(ins.a & 1) + !(ins.a & 2);
            Value *first = sp - n;
            const Value *lo = (ins.a & 1) ? nullptr : &first[1];
            const Value *hi = (ins.a & 2) ? nullptr : &first[(ins.a & 1) ? 1 : 2];
            Value r = opSlice(s, first[0], lo, hi);
            for (int i = 0; i < n; i++) decref(first[i]);
            sp = first;
            *sp++ = r;
            break;
        }
        case OP_STORE: {
            SYNC();
            Value ref = sp[-1];
            Value v = sp[-2];
            Value *target = writable(s, ref);
            if (ref.state == 1 || ref.state == 3) storeElement(s, *target, v, ref);
            else assign(s, *target, v);
            sp -= 2;
            for (int i = 0; i < ins.b; i++) decref(*--sp);
            *sp++ = v;
            break;
        }
        case OP_DEREF: {
            Value v = *refRead(sp[-1]);
            v.flags = 0;
            incref(v);
            sp[-1] = v;
            break;
        }
        case OP_ADD: {
            Value &a = sp[-2], &b = sp[-1];
            long r;
            if (a.type == T_INT && b.type == T_INT && !__builtin_add_overflow(a.data.lval, b.data.lval, &r)) {
                a.data.lval = r;
                sp--;
                break;
            }
            if (a.type == T_DBL && b.type == T_DBL) {
                a.data.dval += b.data.dval;
                sp--;
                break;
            }
            SYNC();
            Value v = opAdd(s, a, b);
            decref(b);
            decref(a);
            sp[-2] = v;
            sp--;
            break;
        }
        case OP_SUB: {
            Value &a = sp[-2], &b = sp[-1];
            long r;
            if (a.type == T_INT && b.type == T_INT && !__builtin_sub_overflow(a.data.lval, b.data.lval, &r)) {
                a.data.lval = r;
                sp--;
                break;
            }
            SYNC();
            Value v = opSub(s, a, b);
            decref(b);
            decref(a);
            sp[-2] = v;
            sp--;
            break;
        }
        case OP_MUL: {
            Value &a = sp[-2], &b = sp[-1];
            long r;
            if (a.type == T_INT && b.type == T_INT && !__builtin_mul_overflow(a.data.lval, b.data.lval, &r)) {
                a.data.lval = r;
                sp--;
                break;
            }
            SYNC();
            Value v = opMul(s, a, b);
            decref(b);
            decref(a);
            sp[-2] = v;
            sp--;
            break;
        }
        case OP_DIV:
        case OP_MOD:
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR:
        case OP_EQ:
        case OP_NE:
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE: {
            Value &a = sp[-2], &b = sp[-1];
            if (a.type == T_INT && b.type == T_INT && ins.op >= OP_LT) {
                long x = a.data.lval, y = b.data.lval;
                bool r = ins.op == OP_LT ? x < y : ins.op == OP_LE ? x <= y : ins.op == OP_GT ? x > y : x >= y;
                a = mkBool(r);
                sp--;
                break;
            }
            SYNC();
            Value v;
            switch (ins.op) {
            case OP_DIV: v = opDiv(s, a, b); break;
            case OP_MOD: v = opMod(s, a, b); break;
            case OP_EQ: v = opEq(s, a, b); break;
            case OP_NE: {
                Value e = opEq(s, a, b);
                v = mkBool(!e.data.lval);
                break;
            }
            case OP_LT: case OP_LE: case OP_GT: case OP_GE: v = opCompare(s, ins.op, a, b); break;
            default: v = opBit(s, ins.op, a, b); break;
            }
            decref(b);
            decref(a);
            sp[-2] = v;
            sp--;
            break;
        }
        case OP_NEG:
        case OP_POS: {
            SYNC();
            Value v = ins.op == OP_NEG ? opNeg(s, sp[-1]) : opPos(s, sp[-1]);
            sp[-1] = v;
            break;
        }
        case OP_NOT: {
            bool t = truthy(sp[-1]);
            decref(sp[-1]);
            sp[-1] = mkBool(!t);
            break;
        }
        case OP_ISA: {
            const char *want = typeKwName(static_cast<TypeKw>(ins.a));
            bool r = std::strcmp(typeName(sp[-1]), want) == 0;
            decref(sp[-1]);
            sp[-1] = mkBool(r);
            break;
        }
        case OP_INSTANCEOF: {
            Value v = sp[-2], c = sp[-1];
            bool r = v.type == T_OBJ && v.data.oval && c.type == T_CLASS && v.data.oval->klass == c.data.cval;
            decref(c);
            decref(v);
            sp -= 2;
            *sp++ = mkBool(r);
            break;
        }
        case OP_JMP:
            if (ins.c <= pc - fr->proto->code.data()) {
                if (s->budget && ++s->executedIns > s->budget) throw BudgetExhausted();
                if (!s->pendingFree.empty() || s->heap.allocatedSinceCollect > s->heap.threshold) {
                    SYNC();
                    safePoint(s);
                }
            }
            pc = fr->proto->code.data() + ins.c;
            break;
        case OP_JFALSE: {
            Value v = *--sp;
            bool t = truthy(v);
            decref(v);
            if (!t) pc = fr->proto->code.data() + ins.c;
            break;
        }
        case OP_JTRUE: {
            Value v = *--sp;
            bool t = truthy(v);
            decref(v);
            if (t) {
                const Ins *target = fr->proto->code.data() + ins.c;
                if (target <= pc && s->budget && ++s->executedIns > s->budget) throw BudgetExhausted();
                pc = target;
            }
            break;
        }
        case OP_ANDJ:
        case OP_ORJ: {
            Value v = *--sp;
            bool t = truthy(v);
            decref(v);
            if (ins.op == OP_ANDJ && !t) { *sp++ = mkBool(false); pc = fr->proto->code.data() + ins.c; }
            else if (ins.op == OP_ORJ && t) { *sp++ = mkBool(true); pc = fr->proto->code.data() + ins.c; }
            break;
        }
        case OP_PREINC:
        case OP_PREDEC:
        case OP_POSTINC:
        case OP_POSTDEC: {
            SYNC();
            Value out;
            incdec(s, *writable(s, sp[-1]), ins.op - OP_PREINC, &out);
            sp--;
            for (int i = 0; i < ins.b; i++) decref(*--sp);
            *sp++ = out;
            break;
        }
        case OP_CALL:
        case OP_METHOD:
        case OP_SUPERMETHOD:
        case OP_NEW:
        case OP_SUPERCTOR:
        case OP_SELFCTOR:
        case OP_DELIVER: {
            SYNC();
            if (s->budget && ++s->executedIns > s->budget) throw BudgetExhausted();
            bool pushed;
            switch (ins.op) {
            case OP_CALL: pushed = callGlobal(s, ics[ins.c], ins.a, ins.b & 1); break;
            case OP_METHOD: pushed = callMethod(s, ics[ins.c], ins.a, ins.b & 1, ins.b & 2, fr->fn); break;
            case OP_SUPERMETHOD: pushed = callSuper(s, ics[ins.c], ins.a, ins.b & 1, *fr); break;
            case OP_NEW: pushed = callNew(s, ins.a); break;
            case OP_SUPERCTOR: pushed = callCtor(s, ins.a, ins.b & 1, *fr, true); break;
            case OP_SELFCTOR: pushed = callCtor(s, ins.a, ins.b & 1, *fr, false); break;
            default: pushed = callDeliver(s, ins.a, *fr); break;
            }
            RELOAD();
            (void)pushed;
            break;
        }
        case OP_ARRAY: *sp++ = mkArr(arrNew(ins.c)); break;
        case OP_ARRAYADD: {
            Value v = *--sp;
            arrAppend(vArr(sp[-1]), v, nullptr);
            decref(v);
            break;
        }
        case OP_ARRAYKEY: {
            SYNC();
            Value v = sp[-1], k = sp[-2];
            Value arr = sp[-3];
            uint32_t pos;
            Value kk = toKey(s, k);
            Value *slot = refIndex(s, &sp[-3], kk, &pos);
            decref(kk);
            Value ref = mkRef(slot);
            ref.aux = pos;
            storeElement(s, *slot, v, ref);
            (void)arr;
            decref(v);
            decref(k);
            sp -= 2;
            break;
        }
        case OP_CLOSURE: {
            SYNC();
            *sp++ = makeClosure(s, *fr, fr->proto->children[ins.c]);
            break;
        }
        case OP_RETURN:
        case OP_RETVOID: {
            Value r = mkVoid();
            if (ins.op == OP_RETURN) {
                r = *--sp;
                if (r.type == T_REF) { r = *refRead(r); incref(r); }
                r.flags = 0;
            }
            s->sp = sp;
            leaveFrame(s, r);
            if (s->frames.size() <= stopDepth) return;
            safePoint(s);
            RELOAD();
            break;
        }
        case OP_MONITOR: {
            if (s->handlers.size() - fr->handlerBase >= 99) { SYNC(); raise(s, 0, "Error Stack Overflow!"); }
            Handler h;
            h.frame = static_cast<int>(s->frames.size() - 1);
            h.target = fr->proto->code.data() + ins.c;
            h.sp = sp;
            s->handlers.push_back(h);
            break;
        }
        case OP_UNMONITOR:
            if (static_cast<int>(s->handlers.size()) > fr->handlerBase) s->handlers.pop_back();
            break;
        case OP_RAISE: {
            SYNC();
            Value v = sp[-1];
            if (v.type != T_OBJ || !v.data.oval || !isSubclass(static_cast<Class *>(v.data.oval->klass), s->errorClass))
                raise(s, 42, "Trying to raise exception with an expression that isn't an error object (an object created from subclass of Error)");
            Value &ev = asValue(s->errVar);
            bool same = ev.type == T_OBJ && ev.data.oval == v.data.oval;
            if (!same) {
                setValue(ev, v);
                Obj *o = vObj(v);
                int slot = objSlot(o, intern("str"));
                std::string msg = slot >= 0 ? toText(s, o->fields[slot]) : "";
                s->errorLog += "Error: " + msg + "\n";
            }
            throw ScriptError();
        }
        case OP_CASEEQ: {
            SYNC();
            bool m = caseMatches(s, sp[-2], sp[-1]);
            decref(sp[-1]);
            sp[-1] = mkBool(m);
            break;
        }
        case OP_RESET:
        case OP_RESETCELL: {
            Value &slot = ins.op == OP_RESET ? base[ins.b] : indirectW(s, base[ins.b]);
            Value old = slot;
            slot = defaultFor(ins.a);
            if (ins.c) slot.flags = VF_FINAL;
            decref(old);
            break;
        }
        case OP_HANDLEVAR: {
            Value &slot = ins.a ? indirectW(s, base[ins.b]) : base[ins.b];
            setValue(slot, asValue(s->errVar));
            break;
        }
        case OP_ARGUMENTS: *sp++ = argumentsOf(*fr); break;
        case OP_RECIPIENT: {
            Value v = mkNull();
            if (fr->recipient) { v.data.oval = fr->recipient; fr->recipient->refcount++; }
            *sp++ = v;
            break;
        }
        case OP_EVAL:
        case OP_INCLUDE: {
            SYNC();
            Value arg = *--sp;
            s->sp = sp;
            try {
                if (ins.op == OP_EVAL) evalString(s, arg);
                else includeFile(s, arg);
            } catch (...) {
                decref(arg);
                throw;
            }
            decref(arg);
            RELOAD();
            break;
        }
        case OP_BREAKWARN: break;
        }
    }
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
