// Member access: fields of objects, statics of classes, members of
// namespaces and keyed elements of arrays, for reading and as assignment targets.
#include "vm.h"

namespace fe {

static bool fieldAccessible(const FieldInfo &fi, bool viaSelf, Func *caller)
{
    if (fi.access == ACC_PUBLIC) return true;
    if (!viaSelf || !caller || !caller->cls) return false;
    if (fi.access == ACC_PRIVATE) return caller->cls == fi.owner;
    return isSubclass(caller->cls, fi.owner);
}

static int cachedSlot(Obj *o, IC &ic)
{
    int slot = cachedFieldSlot(ic, o);
    if (slot >= 0) return slot;
    slot = objSlot(o, ic.sym);
    if (slot >= 0) {
        ic.key = o->klass;
        ic.epoch = g_classEpoch;
        ic.slot = slot;
    }
    return slot;
}

// The slot of a declared field, or -1; raises when the caller may not use it.
static int fieldSlot(Script *s, Obj *o, IC &ic, bool viaSelf, Func *caller)
{
    int slot = cachedSlot(o, ic);
    if (slot < 0) return -1;
    Class *c = static_cast<Class *>(o->klass);
    const FieldInfo &fi = c->layout[slot];
    if (!fieldAccessible(fi, viaSelf, caller))
        raise(s, 0, "Trying to access a %s variable '%s' in object created from class '%s'",
              fi.access == ACC_PRIVATE ? "private" : "protected", ic.name.c_str(), c->name);
    return slot;
}

static Value copyOut(const Value &v)
{
    Value r = v;
    r.flags = 0;
    incref(r);
    return r;
}

static Value callAttributeMissing(Script *s, Func *f, const Value &self, const std::string &name)
{
    Value arg = mkStr(strFromStd(name));
    Func *pick = pickOverload(f, &arg, 1);
    if (!pick) { decref(arg); return mkVoid(); }
    return callFunction(s, pick, self, &arg, 1, nullptr);
}

Value getMember(Script *s, const Value &base, IC &ic, bool viaSelf, Func *caller)
{
    switch (base.type) {
    case T_OBJ: {
        Obj *o = vObj(base);
        if (!o) raise(s, 0, "Trying to access variable '%s' in a null", ic.name.c_str());
        int slot = fieldSlot(s, o, ic, viaSelf, caller);
        if (slot >= 0) return copyOut(o->fields[slot]);
        if (FeriteVariable *v = objExtra(o, ic.sym)) return copyOut(asValue(v));
        if (Func *am = findMethod(static_cast<Class *>(o->klass), sym::attribute_missing, false))
            return callAttributeMissing(s, am, base, ic.name);
        raise(s, 0, "Trying to access non-existant variable '%s' in object created from class '%s' (it could be static)",
              ic.name.c_str(), o->klass->name);
    }
    case T_CLASS: {
        Class *c = vClass(base);
        Class *owner = nullptr;
        if (StaticVar *sv = findStatic(c, ic.sym, &owner)) return copyOut(asValue(sv->var));
        if (Func *am = findMethod(c, sym::attribute_missing, true))
            return callAttributeMissing(s, am, base, ic.name);
        raise(s, 0, "Trying to access non-existant variable '%s' in class '%s' (it could be NON-static)",
              ic.name.c_str(), c->name);
    }
    case T_NS: {
        Namespace *ns = vNs(base);
        NsEntry *e = (ic.key == ns && ic.found) ? static_cast<NsEntry *>(ic.found) : nsGet(ns, ic.name);
        if (e) {
            ic.key = ns;
            ic.found = e;
            if (e->var) return copyOut(asValue(e->var));
            if (e->cls) return mkClass(e->cls);
            if (e->ns) return mkNs(e->ns);
            raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
        }
        NsEntry *am = nsGet(ns, "attribute_missing");
        if (am && am->fn) return callAttributeMissing(s, am->fn, base, ic.name);
        raise(s, 0, "Can't find '%s' in namespace '%s'", ic.name.c_str(), ns->name ? ns->name : "");
    }
    case T_ARR: {
        Arr *a = vArr(base);
        int p = arrFindKey(a, ic.name.data(), ic.name.size());
        if (p < 0) raise(s, 0, "Trying to access non-existant keyed variable '%s' in array", ic.name.c_str());
        return copyOut(a->items[p].v);
    }
    default:
        raise(s, 0, "Can not get variable '%s' expecting object/namespace/class but found a %s.", ic.name.c_str(),
              typeName(base));
    }
}

Value *refMember(Script *s, Value &baseRef, IC &ic, bool viaSelf, Func *caller, uint8_t *state, uint32_t *aux)
{
    Value *storage = baseRef.type == T_REF ? writable(s, baseRef) : &baseRef;
    Value &base = *storage;
    switch (base.type) {
    case T_OBJ: {
        Obj *o = vObj(base);
        if (!o) raise(s, 0, "Trying to access variable '%s' in a null", ic.name.c_str());
        int slot = fieldSlot(s, o, ic, viaSelf, caller);
        if (slot >= 0) return &o->fields[slot];
        if (FeriteVariable *v = objExtra(o, ic.sym)) return &asValue(v);
        raise(s, 0, "Trying to access non-existant variable '%s' in object created from class '%s' (it could be static)",
              ic.name.c_str(), o->klass->name);
    }
    case T_CLASS: {
        Class *owner = nullptr;
        if (StaticVar *sv = findStatic(vClass(base), ic.sym, &owner)) return &asValue(sv->var);
        raise(s, 0, "Trying to access non-existant variable '%s' in class '%s' (it could be NON-static)",
              ic.name.c_str(), base.data.cval->name);
    }
    case T_NS: {
        Namespace *ns = vNs(base);
        NsEntry *e = nsGet(ns, ic.name);
        if (e && e->var) return &asValue(e->var);
        if (e) raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
        raise(s, 0, "Can't find '%s' in namespace '%s'", ic.name.c_str(), ns->name ? ns->name : "");
    }
    case T_ARR: {
        Arr *a = arrUnique(base);
        int p = arrFindKey(a, ic.name.data(), ic.name.size());
        if (p < 0) raise(s, 0, "Trying to access non-existant keyed variable '%s' in array", ic.name.c_str());
        *state = 1;
        *aux = static_cast<uint32_t>(p);
        return &a->items[p].v;
    }
    default:
        raise(s, 0, "Can not get variable '%s' expecting object/namespace/class but found a %s.", ic.name.c_str(),
              typeName(base));
    }
}

// `super.x`: the field as the parent class declares it.
Value superMember(Script *s, const Value &self, IC &ic, Func *caller)
{
    if (self.type == T_OBJ && self.data.oval && caller && caller->cls && caller->cls->parent) {
        Obj *o = vObj(self);
        Class *p = caller->cls->parentClass();
        classLayout(p);
        auto it = p->slotOf.find(ic.sym);
        if (it != p->slotOf.end() && static_cast<uint32_t>(it->second) < o->nfields)
            return copyOut(o->fields[it->second]);
        return getMember(s, self, ic, true, caller);
    }
    if (self.type == T_CLASS && vClass(self)->parent) {
        Value pv = mkClass(vClass(self)->parentClass());
        return getMember(s, pv, ic, true, caller);
    }
    return getMember(s, self, ic, true, caller);
}

}  // namespace fe
