// The machine's internals shared by the dispatch loop, calls and member access.
#pragma once
#include <algorithm>
#include <cstdarg>
#include "script.h"

namespace fe {

constexpr int kMaxDepth = 1024;

std::string vformat(const char *fmt, va_list ap);
void fillErr(Script *s, const std::string &str, int num);
// The call stack as err.backtrace holds it: one keyed array per frame, innermost first.
// The entries of `earlier` (an earlier backtrace) that still hold what they would are
// shared rather than made again.
Value backtraceArray(Script *s, const Value *earlier = nullptr);
void setBacktrace(Script *s, Obj *o);
void appendTrace(Script *s, const Frame &fr);
int frameLine(const Frame &fr);
// Ends the run the host asked to stop, past every handler; an abort first logs its
// message and where each frame was, as an uncaught error would.
[[noreturn]] void haltForStop(Script *s);

void vmInit(Script *s);
// Leaves the frames above `depth` as an uncaught error would, releasing all they hold.
void dropFrames(Script *s, size_t depth);
void vmFree(Script *s);

// Runs frames until the frame count drops to `stopDepth`.
void run(Script *s, size_t stopDepth);

// Calls `f` with the argc arguments on top of the stack (and the block, when
// given). A script function gets a new frame, which the caller's loop then
// runs (returns true); a native runs at once and leaves its result where the
// arguments began (returns false).
bool enter(Script *s, Func *f, const Value &self, int argc, bool hasBlock, Obj *ctorObj);
// Calls a native across the FeriteVariable boundary.
Value callNative(Script *s, Func *f, const Value &self, Value *args, int argc, Obj *block);
// A call the machine makes with the arguments on the stack at args and s->sp past
// them: false, with nothing done, when they do not fit f's parameters; else f
// runs and its result takes the arguments' place.
bool callNativeInPlace(Script *s, Func *f, const Value &self, Value *args, int argc);

// A reference argument becomes a plain copy of what it names.
FE_INLINE void settle(Script *s, Value &arg)
{
    if (arg.type != T_REF) return;
    if (holdsObject(arg)) s->heapRefs--;
    Value v = *refRead(arg);
    v.flags = 0;
    incref(v);
    arg = v;
}

// Runs a native or engine function on the argc arguments at args, which stay
// for the caller to release; then nativeReturned releases them and leaves
// the result in their place.
FE_INLINE Value runNative(Script *s, Func *f, const Value &self, Value *args, int argc, Obj *block)
{
    if (f->ifn) {
        for (int i = 0; i < argc; i++) settle(s, args[i]);
        Value selfCopy = self;
        return f->ifn(s, selfCopy, args, argc, block);
    }
    if (f->fncPtr) return callNative(s, f, self, args, argc, block);
    return mkVoid();
}

FE_INLINE void nativeReturned(Script *s, Value *args, int argc, Value result)
{
    for (int i = 0; i < argc; i++) {
        if (args[i].type == T_REF && holdsObject(args[i])) s->heapRefs--;
        decref(args[i]);
    }
    s->sp = args;
    *s->sp++ = result;
}
// Parameters that may hold an object take their own names, for printing.
FE_INLINE void nameParameters(Proto *p, Value *args)
{
    for (uint32_t m = p->objectParams; m; m &= m - 1) {
        int slot = __builtin_ctz(m);
        args[slot].aux = nameTag(p->localNames[slot]);
    }
}

// Works out Func::fastArity, nativeArity and the rest of what they stand on, at a function's first call.
void settleEntry(Func *f);

// Whether a call of f with argc arguments may take the machine's short way in.
FE_INLINE bool fastCallable(Func *f, int argc)
{
    if (f->fastArity == argc + 1) return true;
    if (f->entry != ENTRY_UNKNOWN) return false;
    settleEntry(f);
    return f->fastArity == argc + 1;
}

// The one way into a frame: the frame's slots start at args, its parameters
// and locals already there as the function (p its body) takes them, up to
// top. The caller sets self and whatever `rare` names.
FE_INLINE Frame &pushFrame(Script *s, Func *f, Proto *p, Value *args, Value *top, int argc, uint8_t rare)
{
    s->sp = top;
    Frame &fr = s->frames.push();
    fr.pc = p->code.data();
    fr.base = args;
    fr.proto = p;
    fr.fn = f;
    fr.argc = argc;
    fr.rare = rare;
    fr.closure = nullptr;
    return fr;
}

// The locals after the parameters at a frame's entry, as the function's
// declarations set them up (Proto::localInit).
FE_INLINE void initLocals(Proto *p, Value *args)
{
    const Value *init = p->localInit.data();
    Value *locals = args + p->nparams;
    std::copy(init, init + (p->nlocals - p->nparams), locals);
}

// The slots closures capture become cells shared with them, at a frame's entry.
void captureSlots(Script *s, Proto *p, Value *args);

// What `new` gives: the object made, unless the constructor returned null.
// Takes over the constructor's result and the hold on the object.
Value constructed(Obj *o, Value result);
// Releases what a frame's rare fields hold; the result is the frame's own, or
// for a constructor what `new` gives.
Value leaveRare(Script *s, Frame &fr, Value result);

// The one way out of a frame, the innermost one: releases all it holds and
// leaves `result` in its first slot.
FE_INLINE void popFrame(Script *s, Frame &fr, Value result)
{
    if (fr.rare) {
        if (fr.rare == FR_CLOSURE) {
            if (--fr.closureObj->refcount == 0) objRelease(fr.closureObj);
        } else {
            result = leaveRare(s, fr, result);
        }
    }
    Value *sp = s->sp;
    while (sp > fr.base) decref(*--sp);
    decref(fr.self);
    *sp++ = result;
    s->sp = sp;
    s->frames.pop_back();
}
FE_INLINE void popFrame(Script *s, Value result) { popFrame(s, s->frames.back(), result); }

// Releases n stack values below the top.
inline void popN(Script *s, int n)
{
    for (int i = 0; i < n; i++) decref(*--s->sp);
}

FE_INLINE Value deref(const Value &v) { return v.type == T_REF ? *refRead(v) : v; }

// Whether f takes these arguments: their count, and the kind of each.
FE_INLINE bool argsMatch(Func *f, const Value *args, int argc)
{
    int np = static_cast<int>(f->params.size());
    if (f->varargs ? argc < np : argc != np) return false;
    const ParamSpec *params = f->params.data();
    for (int i = 0; i < np; i++) {
        const Value &a = args[i];
        if (!params[i].accepts(a.type == T_REF ? refRead(a)->type : a.type)) return false;
    }
    return true;
}

// The field slot a member instruction's cache holds for o's class, or -1.
FE_INLINE int cachedFieldSlot(const IC &ic, const Obj *o)
{
    if (ic.key == o->klass && ic.epoch == g_classEpoch && ic.slot >= 0 && static_cast<uint32_t>(ic.slot) < o->nfields)
        return static_cast<int>(ic.slot);
    return -1;
}
// The storage a reference names, for writing; raises when an element is gone.
Value *writable(Script *s, const Value &ref);

// A closure shares a by-reference parameter of a frame still running through
// an open cell, which holds the parameter's reference: the variable is then
// what that names, the caller's own. When the frame ends it closes the cell,
// which keeps the value the variable had.
inline bool cellOpen(const Cell *c) { return c->v.type == T_REF; }
inline Value &cellRead(Cell *c) { return cellOpen(c) ? *refRead(c->v) : c->v; }
inline Value &cellWrite(Script *s, Cell *c) { return cellOpen(c) ? *writable(s, c->v) : c->v; }
// A by-reference parameter passed on, as a reference. While its frame lives,
// the frame holds the object a field reference points into, so the copy is a
// plain reference, not one more of those heapRefs counts.
inline Value passedOn(Value ref)
{
    if (ref.state == REF_FIELD) ref.state = REF_PLACE;
    else if (ref.state == REF_FIELD_ELEMENT) ref.state = REF_ELEMENT;
    return ref;
}

// How a member is reached, for access checks: through any value, through
// self (or `.name`), or through super.
enum Via { VIA_OTHER = 0, VIA_SELF = 1, VIA_SUPER = 2 };

// Member access on any value (objects, classes, namespaces, keyed arrays).
// Through super, `base` is the frame's self and the search starts one level up.
Value getMember(Script *s, const Value &base, IC &ic, int via, Func *caller);
// The member as an assignment target: a reference, or a class or namespace value itself.
Value refMember(Script *s, Value &base, IC &ic, int via, Func *caller);
// A member given as an argument: a reference to an object's field, a class's
// static, a namespace's variable or, when `base` is a reference to an array, its
// keyed element, so that a by-reference parameter aliases it. False for
// anything else (left to getMember). `spill` as for elementArgument.
bool memberArgument(Script *s, const Value &base, IC &ic, int via, Func *caller, Value *spill, Value *out);
// An element given as an argument: a reference to the element idx names in the
// array baseRef names (a reference, or a value), so that a by-reference
// parameter aliases it and a native changes it in place. When baseRef is itself
// an element reference it is kept in `spill`, a slot of the calling frame, and
// the result is followed from there. What is not storage goes as its value: an
// element of an array that is a value, a string's character, and for a missing
// key void (reading an element makes none); with objectItself, an object.
Value elementArgument(Script *s, const Value &baseRef, const Value &idx, bool objectItself, Value *spill);
// Lets go of an argument's base once the argument's reference is made.
FE_INLINE void dropArgument(Script *s, const Value &v)
{
    if (v.type == T_REF) {
        if (holdsObject(v)) s->heapRefs--;
        return;
    }
    decref(v);
}

// Method calls on the value on top of the stack; see OP_METHOD.
bool callMethod(Script *s, IC &ic, int argc, bool hasBlock, int via, Func *caller);
bool callGlobal(Script *s, IC &ic, int argc, bool hasBlock);
bool callNew(Script *s, int argc);
bool callSuper(Script *s, IC &ic, int argc, bool hasBlock, Frame &fr);
bool callCtor(Script *s, int argc, bool hasBlock, Frame &fr, bool parent);
bool callDeliver(Script *s, int argc, Frame &fr);
Value makeClosure(Script *s, Frame &fr, Proto *p);

// What `super` is, from the frame's self: for an object the object itself (its
// fields are then searched one level up), for a class (a static method, a
// static constructor, a directive) its parent class, for a namespace the
// enclosing namespace; otherwise void.
Value superValue(const Frame &fr);

// Whether `caller` may use a member declared by `owner` with that access.
bool memberAccessible(Access access, Class *owner, int via, Func *caller);
// Namespaces and classes by their full dotted path, for messages.
std::string nsPath(Script *s, Namespace *ns);
std::string classPath(Script *s, Class *c);

Func *chooseFunc(Script *s, Func *chain, int argc);
NsEntry *globalEntry(Script *s, IC &ic);

}  // namespace fe
