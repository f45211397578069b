// Calls: choosing an overload, entering script functions, calling natives
// across the FeriteVariable boundary, and the call instructions' lookups.
#include <cstdlib>
#include <memory>
#include "vm.h"

namespace fe {

// Feeds the argument part of the errors about failed calls. References are looked through, so a
// variable passed by reference shows up under the type of its value.
std::string argTypeList(const Value *args, int argc)
{
    std::string out;
    for (int i = 0; i < argc; i++) {
        if (i) out += ",";
        out += typeName(deref(args[i]));
    }
    return out;
}

// What f takes, as its declaration has it: "number hp, string &name" for a
// script function, "array, void" for a native.
static std::string parameterText(Func *f)
{
    static const char *const kinds[] = {"void", "number", "string", "array", "object", "boolean"};
    std::string out;
    if (f->proto) {
        size_t start = 0;
        for (size_t i = 0; start <= f->sigText.size() && !f->sigText.empty(); i++) {
            size_t end = f->sigText.find(',', start);
            if (end == std::string::npos) end = f->sigText.size();
            if (i) out += ", ";
            out += f->sigText.substr(start, end - start);
            if (i < f->params.size() && i < f->proto->localNames.size())
                out += (f->params[i].byRef ? " &" : " ") + symName(f->proto->localNames[i]);
            start = end + 1;
        }
        return out;
    }
    for (size_t i = 0; i < f->params.size(); i++) out += (i ? ", " : "") + std::string(kinds[f->params[i].kind]);
    if (f->varargs) out += f->params.empty() ? "..." : ", ...";
    return out;
}

static std::string takesNote(const std::string &name, const std::vector<Func *> &chains)
{
    std::string out;
    for (Func *chain : chains)
        for (Func *g = chain; g; g = g->nextOverload()) out += (out.empty() ? "" : " or ") + ("(" + parameterText(g) + ")");
    return name + " takes " + out;
}

// The first match wins, so the order of the chain decides between overloads that accept the same
// arguments. Null means no overload fits, or the chain itself was null.
Func *pickOverload(Func *chain, const Value *args, int argc)
{
    for (Func *g = chain; g; g = g->nextOverload())
        if (argsMatch(g, args, argc)) return g;
    return nullptr;
}

void settleEntry(Func *f)
{
    f->entry = ENTRY_KNOWN;
    Proto *p = f->proto;
    if (!p) {
        size_t np = f->params.size();
        if (!f->fncPtr || f->ifn || f->varargs || np > static_cast<size_t>(kFastParams)) return;
        for (size_t i = 0; i < np; i++) {
            f->accepts[i] = f->params[i].acceptedTypes();
            if (f->params[i].kind == P_NUMBER) f->numberParams |= static_cast<uint8_t>(1u << i);
        }
        f->nativeArity = static_cast<uint8_t>(np + 1);
        return;
    }
    if (f->varargs || p->nparams > kFastParams || f->params.size() != static_cast<size_t>(p->nparams)) return;
    for (int i = 0; i < p->nparams; i++) {
        if (f->params[i].byRef) return;
        f->accepts[i] = f->params[i].acceptedTypes();
    }
    f->fastArity = static_cast<uint8_t>(p->nparams + 1);
}

// Expects the arguments to be the topmost argc values of the stack, with no block above them.
Func *chooseFunc(Script *s, Func *chain, int argc)
{
    return pickOverload(chain, s->sp - argc, argc);
}


// One argument as a native sees it: the value as the machine's own is laid
// out (no flags, kind or name), under the type given.
static FE_INLINE void viewArgument(FeriteVariable &v, uint8_t type, const Value &t)
{
    static char empty[1] = "";
    Value head = mkTyped(type);
    head.data = t.data;
    std::memcpy(&v, &head, sizeof head);
    v.vname = empty;
}

// Fills in the natives' view of the arguments: v[i] holds what args[i] holds,
// p[i] points at it and p[argc] is null.
static FE_INLINE void nativeView(Script *s, Func *f, Value *args, int argc, FeriteVariable *v, FeriteVariable **p)
{
    int np = static_cast<int>(f->params.size());
    for (int i = 0; i < argc; i++) {
        Value *t = &args[i];
        bool readOnly = i < np && f->params[i].readOnly;
        if (t->type == T_REF) t = t->state < REF_ELEMENT ? vRef(*t) : readOnly ? refRead(*t) : writable(s, *t);
        uint8_t type = t->type;
        if (type == T_ARR && !readOnly) arrUnique(*t);
        // Booleans reach number parameters as integers, so natives always read a double.
        if (type == T_BOOL && i < np && f->params[i].kind == P_NUMBER) type = T_INT;
        viewArgument(v[i], type, *t);
        p[i] = &v[i];
    }
    p[argc] = nullptr;
}

static FE_INLINE void *containerOf(const Value &self)
{
    return self.type == T_OBJ || self.type == T_CLASS || self.type == T_NS ? self.data.pval : nullptr;
}

// What the machine makes of a native's result, once it has returned.
static FE_INLINE Value nativeResult(Script *s, FeriteVariable *r)
{
    Value result = mkVoid();
    if (r) {
        result = asValue(r);
        result.flags = 0;
        // The engine owns a disposable result: it takes the value over and frees the shell.
        if (r->flags & FE_FLAG_DISPOSABLE) varFree(r);
        else incref(result);
    }
    if (s->nativeError) {
        s->nativeError = false;
        decref(result);
        throw ScriptError();
    }
    // A native that waits (a network service) returns early once a stop is asked for;
    // the script does not go on to act on what it returned.
    if (s->stopRequested) {
        decref(result);
        haltForStop(s);
    }
    return result;
}

// Most calls have few arguments, so their variables live on the C stack.
static const int kStackArgs = 8;

Value callNative(Script *s, Func *f, const Value &self, Value *args, int argc, Obj *block)
{
    FeriteVariable vars[kStackArgs];
    FeriteVariable *ptrs[kStackArgs + 1];
    std::unique_ptr<FeriteVariable[]> bigVars;
    std::unique_ptr<FeriteVariable *[]> bigPtrs;
    FeriteVariable *v = vars;
    FeriteVariable **p = ptrs;
    if (argc > kStackArgs) {
        bigVars.reset(new FeriteVariable[argc]);
        bigPtrs.reset(new FeriteVariable *[argc + 1]);
        v = bigVars.get();
        p = bigPtrs.get();
    }
    nativeView(s, f, args, argc, v, p);
    s->nativeError = false;
    return nativeResult(s, f->fncPtr(s, containerOf(self), block, f, p));
}

// A native may change an array argument in place, so each one it is handed
// becomes its holder's own first, unless the native only reads it.
static void ownArrays(Func *f, Value *args, int argc, FeriteVariable *vars)
{
    for (int i = 0; i < argc; i++) {
        if (vars[i].type != T_ARR || f->params[i].readOnly) continue;
        Value *t = args[i].type == T_REF ? vRef(args[i]) : &args[i];
        vars[i].data.aval = arrUnique(*t);
    }
}

FE_HOT bool callNativeInPlace(Script *s, Func *f, const Value &self, Value *args, int argc)
{
    if (f->entry == ENTRY_UNKNOWN) settleEntry(f);
    if (f->nativeArity != argc + 1) {
        if (!argsMatch(f, args, argc)) return false;
        nativeReturned(s, args, argc, runNative(s, f, self, args, argc, nullptr));
        return true;
    }
    FeriteVariable vars[kFastParams];
    FeriteVariable *ptrs[kFastParams + 1];
    bool arrays = false;
    for (int i = 0; i < argc; i++) {
        Value *t = &args[i];
        if (t->type == T_REF) {
            // Writing through an element reference may raise, which must wait
            // until every argument is known to fit.
            if (t->state >= REF_ELEMENT) {
                if (!argsMatch(f, args, argc)) return false;
                nativeView(s, f, args, argc, vars, ptrs);
                goto call;
            }
            t = vRef(*t);
        }
        uint8_t type = t->type;
        if (!((f->accepts[i] >> type) & 1)) return false;
        if (type == T_BOOL && ((f->numberParams >> i) & 1)) type = T_INT;
        arrays |= type == T_ARR;
        viewArgument(vars[i], type, *t);
        ptrs[i] = &vars[i];
    }
    ptrs[argc] = nullptr;
    if (arrays) ownArrays(f, args, argc, vars);
call:
    s->nativeError = false;
    nativeReturned(s, args, argc, nativeResult(s, f->fncPtr(s, containerOf(self), nullptr, f, ptrs)));
    return true;
}

bool enter(Script *s, Func *f, const Value &self, int argc, bool hasBlock, Obj *ctorObj)
{
    Obj *block = nullptr;
    if (hasBlock) {
        Value b = s->sp[-1];
        if (b.type == T_OBJ && b.data.oval) block = vObj(b);
        else decref(b);
        s->sp--;
    }
    Value *args = s->sp - argc;
    if (!f->proto) {
        Value blockHold = mkNull();
        blockHold.data.oval = block;
        Value r;
        try {
            r = runNative(s, f, self, args, argc, block);
        } catch (...) {
            decref(blockHold);
            throw;
        }
        decref(blockHold);
        nativeReturned(s, args, argc, ctorObj ? constructed(ctorObj, r) : r);
        return false;
    }
    if (s->frames.size() >= static_cast<size_t>(kMaxDepth)) {
        Value held = mkNull();
        held.data.oval = block;
        decref(held);
        if (ctorObj && --ctorObj->refcount == 0) objRelease(ctorObj);
        raise(s, 0, "Stack level too deep! (%zu)", s->frames.size() + 1);
    }
    Proto *p = f->proto;
    int np = p->nparams;
    Arr *extra = nullptr;
    int heapRefs = 0;
    if (argc > np) {
        extra = arrNew(argc - np);
        for (int i = np; i < argc; i++) {
            settle(s, args[i]);
            arrAppend(extra, args[i], nullptr);
            decref(args[i]);
        }
    }
    for (int i = 0; i < np && i < argc; i++) {
        if (args[i].type != T_REF) continue;
        if (f->params[i].byRef) {
            if (holdsObject(args[i])) heapRefs++;
        } else {
            settle(s, args[i]);
        }
    }
    if (p->objectParams && argc >= np) nameParameters(p, args);
    if (args + np + p->nlocals + 256 >= s->stackEnd) {
        s->sp = args + (argc < np ? argc : np);
        if (extra) decref(mkArr(extra));
        raise(s, 0, "Stack level too deep! (%zu)", s->frames.size() + 1);
    }
    initLocals(p, args);
    captureSlots(s, p, args);
    Frame &fr = pushFrame(s, f, p, args, args + p->nlocals, argc, 0);
    if (p->closureClass && self.type == T_OBJ && self.data.oval && vObj(self)->isClosure) {
        fr.rare |= FR_CLOSURE;
        fr.closureObj = vObj(self);
        fr.closureObj->refcount++;
        fr.closure = fr.closureObj->closure();
        fr.self = fr.closure->self;
    } else {
        fr.self = self;
    }
    incref(fr.self);
    if (block) {
        fr.rare |= FR_RECIPIENT;
        fr.recipient = block;
    }
    if (extra) {
        fr.rare |= FR_EXTRA;
        fr.extraArgs = extra;
    }
    if (ctorObj) {
        fr.rare |= FR_CTOR;
        fr.ctorObj = ctorObj;
    }
    if (heapRefs) {
        fr.rare |= FR_HEAP_REFS;
        fr.heapRefs = heapRefs;
    }
    return true;
}

// Moves the slots listed in cellSlots into counted cells, so that closures can share these
// variables and keep them after the frame is gone. The slot then holds the cell in place of the
// value.
void captureSlots(Script *s, Proto *p, Value *args)
{
    Heap *saved = t_heap;
    // Cells are created and tracked under this script's heap; the previous one is put back at the
    // end.
    t_heap = &s->heap;
    for (uint16_t slot : p->cellSlots) {
        Cell *c = new Cell();
        c->refcount = 1;
        Value v = args[slot];
        // A cell gets the value behind a reference, with a count of its own. A plain value moves
        // over from the slot without a new count.
        if (v.type == T_REF) { v = *refRead(v); incref(v); }
        c->v = v;
        gcTrack(&c->gc, GC_CELL);
        args[slot] = mkTyped(T_CELL);
        args[slot].data.pval = c;
    }
    t_heap = saved;
}

// Decides what `new` yields. A constructor that returns a null object refuses: the new object is
// let go and the result is null. With any other result, void included, that result is dropped and
// the object is returned.
Value constructed(Obj *o, Value result)
{
    bool refused = result.type == T_OBJ && result.data.oval == nullptr;
    decref(result);
    Value r = mkNull();
    if (!refused) r.data.oval = o;   // the hold on the object becomes the result's reference
    else if (--o->refcount == 0) objRelease(o);
    return r;
}

// Calls a function from C++ and runs it to its end. The references in args pass to the stack
// without being counted again, while the block gets an extra one because the caller keeps its own.
// The returned value belongs to the caller.
Value callFunction(Script *s, Func *f, Value self, Value *args, int argc, Obj *block)
{
    Heap *savedHeap = t_heap;
    t_heap = &s->heap;
    if (!s->stack) vmInit(s);
    if (s->budget) s->heap.attention = true;
    for (int i = 0; i < argc; i++) *s->sp++ = args[i];
    bool hasBlock = block != nullptr;
    if (hasBlock) {
        block->refcount++;
        Value b = mkNull();
        b.data.oval = block;
        *s->sp++ = b;
    }
    size_t depth = s->frames.size();
    // The result ends up where the first argument was: with 2 arguments and a block, that is 3
    // slots below the top.
    Value *resultAt = s->sp - argc - (hasBlock ? 1 : 0);
    try {
        // Natives that call back into scripts use up the C stack, which the limit on frames does
        // not measure. The arguments and the block have not been handed to enter yet, so they are
        // released here.
        if (cStackLow()) {
            while (s->sp > resultAt) decref(*--s->sp);
            raise(s, 0, "Stack level too deep! (%zu)", depth + 1);
        }
        // False from enter means a native has already left its result at resultAt, so there is
        // nothing to run.
        if (enter(s, f, self, argc, hasBlock, nullptr)) run(s, depth);
    } catch (RunHalted &) {
        // Errors unwind their frames on the way out; a halt stops mid-flight.
        dropFrames(s, depth);
        while (s->sp > resultAt) decref(*--s->sp);
        t_heap = savedHeap;
        throw;
    } catch (...) {
        t_heap = savedHeap;
        throw;
    }
    t_heap = savedHeap;
    Value r = *resultAt;
    s->sp = resultAt;
    return r;
}

FE_HOT NsEntry *globalEntry(Script *s, IC &ic)
{
    if (ic.found && ic.key == s->main) return static_cast<NsEntry *>(ic.found);
    NsEntry *e = nsGet(s->main, ic.name);
    if (!e) raise(s, 0, "Can't find item named '%s'", ic.name.c_str());
    ic.found = e;
    ic.key = s->main;
    return e;
}

bool callGlobal(Script *s, IC &ic, int argc, bool hasBlock)
{
    NsEntry *e = (ic.found && ic.key == s->main) ? static_cast<NsEntry *>(ic.found) : nsGet(s->main, ic.name);
    Value *args = s->sp - argc - (hasBlock ? 1 : 0);
    if (!e || !e->fn) {
        if (e && !e->fn) {
            ic.found = e;
            ic.key = s->main;
        }
        raise(s, 0, "Unable to find method '%s(%s)' in namespace ''", ic.name.c_str(), argTypeList(args, argc).c_str());
    }
    ic.found = e;
    ic.key = s->main;
    ic.fn = e->fn;
    Func *f = e->fn->next ? pickOverload(e->fn, args, argc) : (argsMatch(e->fn, args, argc) ? e->fn : nullptr);
    if (!f)
        raiseNoted(s, takesNote(ic.name, {e->fn}), "Unable to find method (null).%s(%s) that accepts the parameters passed.",
                   ic.name.c_str(), argTypeList(args, argc).c_str());
    return enter(s, f, mkNs(s->main), argc, hasBlock, nullptr);
}

// Enters f while `held` (the receiver the call was made on) is kept alive, and
// lets go of it afterwards, also when entering raises.
static bool enterHolding(Script *s, Func *f, const Value &self, int argc, bool hasBlock, Value held)
{
    bool pushed;
    try {
        pushed = enter(s, f, self, argc, hasBlock, nullptr);
    } catch (...) {
        decref(held);
        throw;
    }
    decref(held);
    return pushed;
}

// Any access other than private is reported as protected, so this is meant for the point where
// memberAccessible has already refused.
[[noreturn]] static void methodRefused(Script *s, Func *f, const std::string &name, Class *c)
{
    raise(s, 0, "Trying to access a %s method '%s' in object created from class '%s'",
          f->access == ACC_PRIVATE ? "private" : "protected", name.c_str(), c->name);
}

// Builds the path from the inside out and leaves out the main namespace: for b inside a inside
// main, out is first "b" and then "a.b". The main namespace itself gives an empty path.
std::string nsPath(Script *s, Namespace *ns)
{
    std::string out;
    for (; ns && ns != s->main; ns = static_cast<Namespace *>(ns->container))
        out = out.empty() ? std::string(ns->name) : std::string(ns->name) + "." + out;
    return out;
}

std::string classPath(Script *s, Class *c)
{
    std::string ns = nsPath(s, c->ns);
    return ns.empty() ? std::string(c->name) : ns + "." + c->name;
}

// An object yields itself, not some parent part of it; a class yields its parent and a namespace
// its container. Void means there is nothing above. The caller releases the result.
Value superValue(const Frame &fr)
{
    const Value &self = fr.self;
    switch (self.type) {
    case T_OBJ:
        incref(self);
        return self;
    case T_CLASS:
        if (Class *p = vClass(self)->parentClass()) return mkClass(p);
        break;
    case T_NS:
        if (self.data.nval->container) return mkNs(static_cast<Namespace *>(self.data.nval->container));
        break;
    }
    return mkVoid();
}

// Every chain of overloads of a method in the class and its parents, nearest first.
static std::vector<Func *> methodChains(Class *c, uint32_t sym, bool isStatic)
{
    std::vector<Func *> chains;
    for (; c; c = c->parentClass()) {
        auto &table = isStatic ? c->smethods : c->methods;
        auto it = table.find(sym);
        if (it != table.end()) chains.push_back(it->second);
    }
    return chains;
}

// Finds a method by name and arguments in the class and then its parents.
static Func *resolveMethod(Class *c, uint32_t sym, bool isStatic, const Value *args, int argc, bool *exists)
{
    *exists = false;
    // A class whose overloads do not fit does not end the search: if it has m(string) and its
    // parent m(number), a call with a number reaches the parent's. *exists reports that the name
    // was met, even when no arguments matched.
    for (; c; c = c->parentClass()) {
        auto &table = isStatic ? c->smethods : c->methods;
        auto it = table.find(sym);
        if (it == table.end()) continue;
        *exists = true;
        if (Func *f = pickOverload(it->second, args, argc)) return f;
    }
    return nullptr;
}

Func *methodFor(Class *c, uint32_t sym, bool isStatic, const Value *args, int argc)
{
    bool exists;
    return resolveMethod(c, sym, isStatic, args, argc, &exists);
}

// Calls the `method_missing` that takes the original arguments with the name
// appended: of the class (and its parents) when `c` is given, else of the
// namespace. False, with the stack as it was, when there is none.
static bool callMissing(Script *s, Class *c, Namespace *ns, const Value &self, IC &ic, int argc, bool hasBlock,
                        bool *pushed)
{
    Value name = mkStr(strFromStd(ic.name));
    Value *args = s->sp - argc - (hasBlock ? 1 : 0);
    // The name goes between the arguments and the block, as enter expects the block on top: [a, b,
    // block] becomes [a, b, name, block]. args stays valid because nothing below it moves.
    if (hasBlock) {
        Value b = s->sp[-1];
        s->sp[-1] = name;
        *s->sp++ = b;
    } else {
        *s->sp++ = name;
    }
    Func *mm = nullptr;
    if (c) {
        mm = methodFor(c, sym::method_missing, self.type == T_CLASS, args, argc + 1);
    } else if (NsEntry *e = nsGet(ns, "method_missing")) {
        if (e->fn) mm = pickOverload(e->fn, args, argc + 1);
    }
    if (!mm) {
        // Undoes the insertion: the block slides back over the name, which is then released
        // through the local copy.
        if (hasBlock) s->sp[-2] = s->sp[-1];
        s->sp--;
        decref(name);
        return false;
    }
    *pushed = enter(s, mm, self, argc + 1, hasBlock, nullptr);
    return true;
}

// No method of the class (a static one, or one of its objects) takes the arguments, and
// it has no method_missing. When the name is a method's, the report says what it takes.
[[noreturn]] static void noMethod(Script *s, Class *c, IC &ic, const Value *args, int argc, bool isStatic)
{
    const char *text = isStatic ? "Unable to find method '%s(%s)' in class '%s' (it could be static)"
                                : "Unable to find method '%s(%s)' in object created from class '%s' (it could be static)";
    std::string types = argTypeList(args, argc), path = classPath(s, c);
    std::vector<Func *> chains = methodChains(c, ic.sym, isStatic);
    if (!chains.empty())
        raiseNoted(s, takesNote(path + "." + ic.name, chains), text, ic.name.c_str(), types.c_str(), path.c_str());
    raise(s, 0, text, ic.name.c_str(), types.c_str(), path.c_str());
}

// The label is set even when null is returned, so that the caller can name the namespace in its
// error. Any type besides string and array counts as a number, which suits the four types
// callMethod sends here.
static Namespace *valueNamespace(Script *s, const Value &v, const char **label)
{
    const char *n = v.type == T_STR ? "String" : v.type == T_ARR ? "Array" : "Number";
    *label = n;
    NsEntry *e = nsGet(s->main, n);
    return e ? e->ns : nullptr;
}

bool callMethod(Script *s, IC &ic, int argc, bool hasBlock, int via, Func *caller)
{
    Value recv = *--s->sp;
    Value target = deref(recv);
    Value *args = s->sp - argc - (hasBlock ? 1 : 0);
    bool byValue = target.type == T_STR || target.type == T_ARR || target.type == T_INT || target.type == T_DBL;
    if (recv.type == T_REF && !byValue) {
        // Only values that are passed on as a first argument keep their reference.
        if (holdsObject(recv)) s->heapRefs--;
        incref(target);
        recv = target;
    }
    switch (target.type) {
    case T_OBJ: {
        Obj *o = vObj(target);
        if (!o) raise(s, 0, "Trying to access method '%s' in a null object.", ic.name.c_str());
        Class *c = static_cast<Class *>(o->klass);
        Func *f = static_cast<Func *>(ic.lookup(c, g_classEpoch));
        if (f && !argsMatch(f, args, argc)) f = nullptr;
        if (!f) {
            bool exists;
            f = resolveMethod(c, ic.sym, false, args, argc, &exists);
            if (f && !f->next && findMethod(c, ic.sym, false) == f) ic.remember(c, g_classEpoch, f);
        }
        if (!f) {
            bool pushed;
            if (callMissing(s, c, nullptr, target, ic, argc, hasBlock, &pushed)) {
                decref(recv);
                return pushed;
            }
            decref(recv);
            noMethod(s, c, ic, args, argc, false);
        }
        if (!memberAccessible(f->access, f->cls, via, caller)) {
            decref(recv);
            methodRefused(s, f, ic.name, c);
        }
        return enterHolding(s, f, target, argc, hasBlock, recv);
    }
    case T_CLASS: {
        Class *c = vClass(target);
        bool exists;
        Func *f = resolveMethod(c, ic.sym, true, args, argc, &exists);
        if (!f) {
            bool pushed;
            if (callMissing(s, c, nullptr, target, ic, argc, hasBlock, &pushed)) return pushed;
            noMethod(s, c, ic, args, argc, true);
        }
        return enter(s, f, target, argc, hasBlock, nullptr);
    }
    case T_NS: {
        Namespace *ns = vNs(target);
        NsEntry *e = (ic.key == ns && ic.found) ? static_cast<NsEntry *>(ic.found) : nsGet(ns, ic.name);
        if (!e || !e->fn) {
            bool pushed;
            if (callMissing(s, nullptr, ns, target, ic, argc, hasBlock, &pushed)) return pushed;
            raise(s, 0, "Unable to find method '%s(%s)' in namespace '%s'", ic.name.c_str(),
                  argTypeList(args, argc).c_str(), nsPath(s, ns).c_str());
        }
        ic.key = ns;
        ic.found = e;
        Func *f = e->fn->next ? pickOverload(e->fn, args, argc) : (argsMatch(e->fn, args, argc) ? e->fn : nullptr);
        if (!f) {
            std::string path = nsPath(s, ns);
            raiseNoted(s, takesNote(path.empty() ? ic.name : path + "." + ic.name, {e->fn}),
                       "Unable to find method %s.%s(%s) that accepts the parameters passed.",
                       ns == s->main ? "(null)" : ns->name, ic.name.c_str(), argTypeList(args, argc).c_str());
        }
        return enter(s, f, target, argc, hasBlock, nullptr);
    }
    case T_STR:
    case T_INT:
    case T_DBL:
    case T_ARR: {
        const char *label;
        Namespace *ns = valueNamespace(s, target, &label);
        if (!ns) {
            if (recv.type == T_REF && holdsObject(recv)) s->heapRefs--;
            decref(recv);
            std::string lower = label;
            lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            raise(s, 0, "Unable to find the %s namespace, please add 'uses \"%s\";' to your script.", label, lower.c_str());
        }
        // The value becomes the first argument: `a.push(v)` is Array.push(a, v).
        Value *end = s->sp;
        std::memmove(args + 1, args, sizeof(Value) * (end - args));
        args[0] = recv;
        s->sp = end + 1;
        NsEntry *e = nsGet(ns, ic.name);
        if (!e || !e->fn)
            raise(s, 0, "Unable to find method '%s(%s)' in namespace '%s'", ic.name.c_str(),
                  argTypeList(args, argc + 1).c_str(), ns->name);
        Func *f = pickOverload(e->fn, args, argc + 1);
        if (!f)
            raiseNoted(s, takesNote(std::string(ns->name) + "." + ic.name, {e->fn}),
                       "Unable to find method %s.%s(%s) that accepts the parameters passed.", ns->name,
                       ic.name.c_str(), argTypeList(args, argc + 1).c_str());
        return enter(s, f, mkNs(ns), argc + 1, hasBlock, nullptr);
    }
    default:
        decref(recv);
        raise(s, 0, "Expecting container found %s when trying to call the function %s()", typeName(target), ic.name.c_str());
    }
}

// A class has no constructor that takes the arguments given: the report says what those it has take.
[[noreturn]] static void noConstructor(Script *s, Class *c, bool isStatic)
{
    std::vector<Func *> chains = methodChains(c, sym::constructor, isStatic);
    const char *text = "Unable to find constructor of the class '%s' for the given parameters";
    if (!chains.empty()) raiseNoted(s, takesNote("new " + classPath(s, c), chains), text, c->name);
    raise(s, 0, text, c->name);
}

// The search climbs to the parents, so a class without a fitting constructor uses an inherited
// one.
static Func *findCtor(Class *c, const Value *args, int argc, bool isStatic)
{
    bool exists;
    return resolveMethod(c, sym::constructor, isStatic, args, argc, &exists);
}

bool callNew(Script *s, int argc)
{
    Value cv = *--s->sp;
    Value *args = s->sp - argc;
    if (cv.type != T_CLASS) {
        const char *t = typeName(cv);
        decref(cv);
        raise(s, 0, "%s is not a class, bad luck, try again :)", t);
    }
    Class *c = vClass(cv);
    if (c->isProtocol) raise(s, 0, "You can't create instances of the protocol %s", c->name);
    if (c->isAbstract) raise(s, 0, "You can't create instances of the abstract class %s", c->name);
    Func *ctor = findCtor(c, args, argc, false);
    if (!ctor) noConstructor(s, c, false);
    Obj *o = objNew(s, c);
    Value self = mkNull();
    self.data.oval = o;
    return enter(s, ctor, self, argc, false, o);
}

// `super(args)` and `self(args)`. In a static method they call the static
// constructor of the parent of (or of) the class it runs for, which then runs
// with that class as self: an inherited static constructor calling super()
// reaches the parent of the class being set up.
bool callCtor(Script *s, int argc, bool hasBlock, Frame &fr, bool parent)
{
    Value *args = s->sp - argc - (hasBlock ? 1 : 0);
    bool isStatic = fr.self.type == T_CLASS;
    Class *c = fr.fn ? fr.fn->scope : nullptr;
    if (!c) raise(s, 0, "Can't call a constructor outside a class");
    if (isStatic) c = vClass(fr.self);
    if (parent) c = c->parentClass();
    if (!c) raise(s, 0, "Unable to find constructor of the parent class for the given parameters");
    Func *ctor = findCtor(c, args, argc, isStatic);
    if (!ctor) noConstructor(s, c, isStatic);
    return enter(s, ctor, isStatic ? mkClass(c) : fr.self, argc, hasBlock, nullptr);
}

// `super.m(args)`: on an object, the method as the parent of the calling
// method's class has it; in a static method, the parent of the class it runs
// for, which becomes the callee's self.
bool callSuper(Script *s, IC &ic, int argc, bool hasBlock, Frame &fr)
{
    Value self = *--s->sp;
    Value *args = s->sp - argc - (hasBlock ? 1 : 0);
    Func *me = fr.fn;
    // Null when self is neither a class nor an object used inside a method; such calls go on to
    // the namespace case at the end.
    Class *from = self.type == T_CLASS ? vClass(self) : self.type == T_OBJ && me ? me->scope : nullptr;
    if (from) {
        bool isStatic = self.type == T_CLASS;
        Class *start = from->parentClass();
        bool exists;
        Func *f = start ? resolveMethod(start, ic.sym, isStatic, args, argc, &exists) : nullptr;
        if (!f) {
            decref(self);
            raise(s, 0, "Unable to find method '%s(%s)' in the parent of class '%s'", ic.name.c_str(),
                  argTypeList(args, argc).c_str(), classPath(s, from).c_str());
        }
        if (!isStatic && !memberAccessible(f->access, f->cls, VIA_SUPER, me)) {
            // Named, as every access error is, by the class of the object used.
            Class *c = static_cast<Class *>(self.data.oval->klass);
            decref(self);
            methodRefused(s, f, ic.name, c);
        }
        return enterHolding(s, f, isStatic ? mkClass(start) : self, argc, hasBlock, self);
    }
    // What remains is `super` in a namespace function, which addresses the enclosing namespace. A
    // namespace without a container gives void here and ends in the error below.
    Value parent = superValue(fr);
    decref(self);
    if (parent.type != T_NS) {
        decref(parent);
        raise(s, 0, "Expecting container found void when trying to call the function %s()", ic.name.c_str());
    }
    *s->sp++ = parent;
    return callMethod(s, ic, argc, hasBlock, VIA_OTHER, me);
}

// Expects the arguments on top of the stack and calls `invoke` on the block given to the running
// function.
bool callDeliver(Script *s, int argc, Frame &fr)
{
    Obj *block = fr.block();
    if (!block) raise(s, 0, "Trying to call deliver when no block is supplied!");
    // The block is called directly: an invoke that does not take these
    // arguments is a call with the wrong parameters, not a missing method.
    bool exists;
    // The error is raised only if invoke exists but does not fit. A block class without one passes
    // through, and callMethod deals with the missing method.
    if (!resolveMethod(static_cast<Class *>(block->klass), sym::invoke, false, s->sp - argc, argc, &exists) && exists)
        raise(s, 0, "Incorrect parameters for function invoke");
    static IC invoke;
    if (invoke.name.empty()) { invoke.name = "invoke"; invoke.sym = intern("invoke"); }
    Value b = mkNull();
    b.data.oval = block;
    // callMethod uses up the receiver's reference, while the frame keeps its own for further
    // deliveries.
    block->refcount++;
    *s->sp++ = b;
    return callMethod(s, invoke, argc, false, VIA_OTHER, fr.fn);
}

Value makeClosure(Script *s, Frame &fr, Proto *p)
{
    Obj *o = objNew(s, p->closureClass, static_cast<int>(p->captures.size()));
    ClosureData *cd = o->closure();
    Value *upvals = cd->upvals();
    for (size_t i = 0; i < p->captures.size(); i++) {
        const Capture &cap = p->captures[i];
        if (!cap.fromLocal) {
            upvals[i] = fr.closure->upvals()[cap.index];
            incref(upvals[i]);
            continue;
        }
        Value &slot = fr.base[cap.index];
        if (cap.copied) {
            // A by-value parameter, which holds a value once its frame is entered.
            upvals[i] = slot;
            upvals[i].flags = 0;
            incref(upvals[i]);
            continue;
        }
        Cell *c;
        if (slot.type == T_CELL) {
            c = vCell(slot);
        } else {
            // A by-reference parameter: it goes into an open cell, which the
            // frame's slot then holds in its place (vm.h).
            c = new Cell();
            c->refcount = 1;
            c->v = slot;
            gcTrack(&c->gc, GC_CELL);
            slot = mkTyped(T_CELL);
            slot.data.pval = c;
            fr.rare |= FR_OPEN_CELLS;
        }
        c->refcount++;
        upvals[i] = mkTyped(T_CELL);
        upvals[i].data.pval = c;
    }
    cd->self = fr.self;
    incref(cd->self);
    closureTrack(s, o);
    Value v = mkNull();
    v.data.oval = o;
    return v;
}

}  // namespace fe
