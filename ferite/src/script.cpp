// Making and deleting scripts. Deleting runs the destructor of every object
// still alive while everything is intact, then frees all the script made.
#include <cstdlib>
#include "vm.h"

namespace fe {

Script *scriptNew(const std::string &fileName)
{
    Script *s = new Script();
    s->fileName = fileName;
    s->filename = strdup(fileName.c_str());
    s->error_state = 0;
    s->return_value = 0;
    s->is_executing = 0;
    size_t slash = fileName.rfind('/');
    s->mainDir = slash == std::string::npos ? "." : fileName.substr(0, slash);
    Heap *saved = t_heap;
    t_heap = &s->heap;
    s->main = nsNew(s, "", nullptr);
    s->mainns = s->main;
    vmInit(s);
    registerBuiltins(s);
    t_heap = saved;
    return s;
}

static void releaseVariable(FeriteVariable *v)
{
    Value old = asValue(v);
    asValue(v).type = T_VOID;
    decref(old);
}

// A class's static destructor runs when the script goes, with the class as
// self; as with static constructors, a class without one runs its parent's.
static void runStaticDestructors(Script *s)
{
    for (size_t i = 0; i < s->classes.size(); i++) {
        Class *c = s->classes[i];
        if (c->isProtocol || c->isClosure) continue;
        Func *d = nullptr;
        for (Func *g = findMethod(c, sym::destructor, true); g && !d; g = g->nextOverload())
            if (g->proto && g->params.empty()) d = g;
        if (!d) continue;
        try {
            Value r = callFunction(s, d, mkClass(c), nullptr, 0, nullptr);
            decref(r);
        } catch (ScriptError &) {
            // As for an object's destructor, an error has nowhere to go.
        } catch (BudgetExhausted &) {
        }
        drainPending(s);
    }
}

// Destructors of every object still alive that has not had its own, in the
// order the objects were made, until no more such objects are made.
static void runRemainingDestructors(Script *s)
{
    for (;;) {
        std::vector<Obj *> live;
        for (Obj *o : gcObjects(&s->heap))
            if (!o->destructed) live.push_back(o);
        if (live.empty()) return;
        for (Obj *o : live) o->refcount++;
        for (Obj *o : live) runDestructor(s, o);
        for (Obj *o : live)
            if (--o->refcount == 0) objRelease(o);
        drainPending(s);
    }
}

void scriptDelete(Script *s)
{
    Heap *saved = t_heap;
    t_heap = &s->heap;
    while (s->sp > s->stack) decref(*--s->sp);
    decref(s->missingTarget);
    s->missingTarget = mkVoid();
    s->frames.clear();
    s->handlers.clear();
    s->heapRefs = 0;
    drainPending(s);
    runRemainingDestructors(s);
    runStaticDestructors(s);
    for (Namespace *ns : s->namespaces)
        for (NsEntry *e : ns->order)
            if (e->var) releaseVariable(e->var);
    for (Class *c : s->classes) {
        for (auto &st : c->statics) releaseVariable(st.second.var);
        for (auto &f : c->ownFields) decref(f.init);
        c->ownFields.clear();
    }
    for (Proto *p : s->protos) {
        for (Value &v : p->consts) decref(v);
        p->consts.clear();
    }
    for (auto &lit : s->literals) decref(mkStr(lit.second));
    s->literals.clear();
    drainPending(s);
    // Objects the destructors made get theirs too before everything goes.
    runRemainingDestructors(s);
    gcFreeAll(s, &s->heap);
    drainPending(s);
    for (Class *c : s->classes) {
        for (auto &st : c->statics) varFree(st.second.var);
        std::free(c->name);
        delete c;
    }
    for (Func *f : s->funcs) {
        std::free(f->name);
        delete f;
    }
    for (Proto *p : s->protos) delete p;
    for (Namespace *ns : s->namespaces) {
        for (NsEntry *e : ns->order) {
            if (e->var) varFree(e->var);
            delete e;
        }
        std::free(ns->name);
        delete ns;
    }
    vmFree(s);
    std::free(s->filename);
    delete s;
    t_heap = saved;
}

Proto::~Proto() = default;

}  // namespace fe
