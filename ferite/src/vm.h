// The machine's internals shared by the dispatch loop, calls and member access.
#pragma once
#include <cstdarg>
#include "script.h"

namespace fe {

constexpr int kMaxDepth = 1024;

std::string vformat(const char *fmt, va_list ap);
void fillErr(Script *s, const std::string &str, int num);
void appendTrace(Script *s, const Frame &fr);
int frameLine(const Frame &fr);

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

// Releases n stack values below the top.
inline void popN(Script *s, int n)
{
    for (int i = 0; i < n; i++) decref(*--s->sp);
}

inline Value deref(const Value &v) { return v.type == T_REF ? *refRead(v) : v; }

// The field slot a member instruction's cache holds for o's class, or -1.
inline int cachedFieldSlot(const IC &ic, const Obj *o)
{
    if (ic.key == o->klass && ic.epoch == g_classEpoch && ic.slot >= 0 && static_cast<uint32_t>(ic.slot) < o->nfields)
        return static_cast<int>(ic.slot);
    return -1;
}
// The storage a reference names, for writing; raises when an element is gone.
Value *writable(Script *s, const Value &ref);

// Member access on any value (objects, classes, namespaces, keyed arrays).
Value getMember(Script *s, const Value &base, IC &ic, bool viaSelf, Func *caller);
Value *refMember(Script *s, Value &base, IC &ic, bool viaSelf, Func *caller, uint8_t *state, uint32_t *aux);
Value superMember(Script *s, const Value &self, IC &ic, Func *caller);

// Method calls on the value on top of the stack; see OP_METHOD.
bool callMethod(Script *s, IC &ic, int argc, bool hasBlock, bool viaSelf, Func *caller);
bool callGlobal(Script *s, IC &ic, int argc, bool hasBlock);
bool callNew(Script *s, int argc);
bool callSuper(Script *s, IC &ic, int argc, bool hasBlock, Frame &fr);
bool callCtor(Script *s, int argc, bool hasBlock, Frame &fr, bool parent);
bool callDeliver(Script *s, int argc, Frame &fr);
Value makeClosure(Script *s, Frame &fr, Proto *p);

Func *chooseFunc(Script *s, Func *chain, int argc);
NsEntry *globalEntry(Script *s, IC &ic);

}  // namespace fe
