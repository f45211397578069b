// Member access: fields of objects, statics of classes, members of
// namespaces and keyed elements of arrays, for reading and as assignment targets.
#include "ops.h"
#include "vm.h"

namespace fe {

// Whether `caller` may use a member of `owner` with the given access, reached
// the way `via` says. Private members are reached only through self in the
// declaring class's own code; protected ones also through super, and from
// subclasses' code.
FE_HOT bool memberAccessible(Access access, Class *owner, int via, Func *caller)
{
    if (access == ACC_PUBLIC) return true;
    Class *scope = caller ? caller->scope : nullptr;
    if (!scope) return false;
    if (access == ACC_PRIVATE) return via == VIA_SELF && scope == owner;
    return via != VIA_OTHER && isSubclass(scope, owner);
}

// A protected static is also reached by its class name from the code of the
// class and its subclasses; a private one only through self.
static bool staticAccessible(const StaticVar &sv, Class *owner, int via, Func *caller)
{
    if (sv.access == ACC_PROTECTED && via == VIA_OTHER && caller && caller->scope && isSubclass(caller->scope, owner))
        return true;
    return memberAccessible(sv.access, owner, via, caller);
}

[[noreturn]] static void refused(Script *s, Access access, const std::string &name, const char *where, const char *cls)
{
    raise(s, 0, "Trying to access a %s variable '%s' in %s '%s'", access == ACC_PRIVATE ? "private" : "protected",
          name.c_str(), where, cls);
}

FE_HOT static int cachedSlot(Obj *o, IC &ic)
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
// Through super the search starts one class above the object's own.
FE_HOT static int fieldSlot(Script *s, Obj *o, IC &ic, int via, Func *caller)
{
    Class *c = static_cast<Class *>(o->klass);
    int slot;
    const FieldInfo *fi;
    if (via == VIA_SUPER) {
        Class *p = c->parentClass();
        if (!p) return -1;
        classLayout(p);
        auto it = p->slotOf.find(ic.sym);
        if (it == p->slotOf.end() || static_cast<uint32_t>(it->second) >= o->nfields) return -1;
        slot = it->second;
        fi = &p->layout[slot];
    } else {
        slot = cachedSlot(o, ic);
        if (slot < 0) return -1;
        fi = &c->layout[slot];
    }
    if (!memberAccessible(fi->access, fi->owner, via, caller))
        refused(s, fi->access, ic.name, "object created from class", c->name);
    // The instruction reaches the field the same way every time (its `via` and
    // its function are its own), so the machine may take it the short way from
    // now on in objects made with the class's layout as it is. A closure's
    // fields lie after its captures, where the short way does not look.
    if (via != VIA_SUPER && o->shape == c->shape && !c->isClosure) {
        ic.shape = o->shape;
        ic.field = static_cast<uint32_t>(slot);
    }
    return slot;
}

static StaticVar *staticVar(Script *s, Class *c, IC &ic, int via, Func *caller)
{
    Class *owner = nullptr;
    StaticVar *sv = findStatic(c, ic.sym, &owner);
    if (sv && !staticAccessible(*sv, owner, via, caller)) refused(s, sv->access, ic.name, "class", c->name);
    return sv;
}

FE_HOT static Value copyOut(const Value &v)
{
    Value r = v;
    r.flags = 0;
    incref(r);
    return r;
}

// Asks attribute_missing of `base` for a missing member: false when there is
// none that takes the name.
static bool askAttributeMissing(Script *s, const Value &base, const std::string &name, Value *out)
{
    Value arg = mkStr(strFromStd(name));
    Func *f = nullptr;
    switch (base.type) {
    case T_OBJ:
        f = methodFor(static_cast<Class *>(base.data.oval->klass), sym::attribute_missing, false, &arg, 1);
        break;
    case T_CLASS: f = methodFor(vClass(base), sym::attribute_missing, true, &arg, 1); break;
    case T_NS:
        if (NsEntry *e = nsGet(vNs(base), "attribute_missing"))
            if (e->fn) f = pickOverload(e->fn, &arg, 1);
        break;
    }
    if (!f) {
        decref(arg);
        return false;
    }
    *out = callFunction(s, f, base, &arg, 1, nullptr);
    return true;
}

[[noreturn]] static void missingMember(Script *s, const Value &base, IC &ic)
{
    switch (base.type) {
    case T_OBJ:
        raise(s, 0, "Trying to access non-existant variable '%s' in object created from class '%s' (it could be static)",
              ic.name.c_str(), base.data.oval->klass->name);
    case T_CLASS:
        raise(s, 0, "Trying to access non-existant variable '%s' in class '%s' (it could be NON-static)",
              ic.name.c_str(), base.data.cval->name);
    default:
        raise(s, 0, "Can't find '%s' in namespace '%s'", ic.name.c_str(), base.data.nval->name ? base.data.nval->name : "");
    }
}

// What a member access through super starts from: a class's parent class, a
// namespace's enclosing namespace; objects stay themselves (their fields are
// searched from the parent class instead).
static Value superBase(Script *s, const Value &self, IC &ic)
{
    if (self.type == T_CLASS) {
        if (Class *p = vClass(self)->parentClass()) return mkClass(p);
    } else if (self.type == T_NS) {
        if (self.data.nval->container) return mkNs(static_cast<Namespace *>(self.data.nval->container));
    } else if (self.type == T_OBJ) {
        return self;
    }
    raise(s, 0, "Can not get variable '%s' expecting object/namespace/class but found a void.", ic.name.c_str());
}

FE_HOT Value getMember(Script *s, const Value &base0, IC &ic, int via, Func *caller)
{
    const Value &base = via == VIA_SUPER ? superBase(s, base0, ic) : base0;
    switch (base.type) {
    case T_OBJ: {
        Obj *o = vObj(base);
        if (!o) raise(s, 0, "Trying to access variable '%s' in a null", ic.name.c_str());
        int slot = fieldSlot(s, o, ic, via, caller);
        if (slot >= 0) return copyOut(o->fields()[slot]);
        if (FeriteVariable *v = objExtra(o, ic.sym)) return copyOut(asValue(v));
        break;
    }
    case T_CLASS:
        if (StaticVar *sv = staticVar(s, vClass(base), ic, via, caller)) return copyOut(asValue(sv->var));
        break;
    case T_NS: {
        Namespace *ns = vNs(base);
        NsEntry *e = (ic.key == ns && ic.found) ? static_cast<NsEntry *>(ic.found) : nsGet(ns, ic.name);
        if (!e) break;
        ic.key = ns;
        ic.found = e;
        if (e->var) return copyOut(asValue(e->var));
        if (e->cls) return mkClass(e->cls);
        if (e->ns) return mkNs(e->ns);
        raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
    }
    case T_ARR: {
        Arr *a = vArr(base);
        int p = arrFindKey(a, ic.name.data(), ic.name.size());
        if (p < 0) raise(s, 0, "Trying to access non-existant keyed variable '%s' in array", ic.name.c_str());
        return keyedElement(a->items[p]);
    }
    default:
        raise(s, 0, "Can not get variable '%s' expecting object/namespace/class but found a %s.", ic.name.c_str(),
              typeName(base));
    }
    Value answer;
    if (askAttributeMissing(s, base, ic.name, &answer)) return answer;
    missingMember(s, base, ic);
}

// A reference to element p of the array baseRef names (elementArgument).
static Value elementReference(Script *s, const Value &baseRef, int p, Value *spill)
{
    Value r;
    if (baseRef.state >= REF_ELEMENT) {
        *spill = passedOn(baseRef);
        r = mkRef(spill);
    } else {
        r = mkRef(vRef(baseRef));
    }
    r.state = REF_ELEMENT;
    if (holdsObject(baseRef)) {
        r.state = REF_FIELD_ELEMENT;
        s->heapRefs++;
    }
    r.aux = static_cast<uint32_t>(p);
    return r;
}

Value elementArgument(Script *s, const Value &baseRef, const Value &idx, bool objectItself, Value *spill)
{
    const Value &base = baseRef.type == T_REF ? *refRead(baseRef) : baseRef;
    if (base.type != T_ARR) return opIndex(s, base, idx);
    Arr *a = vArr(base);
    int p = elementIndex(s, a, idx);
    if (p < 0) return mkVoid();
    if (baseRef.type != T_REF || (objectItself && a->items[p].v.type == T_OBJ)) return opIndex(s, base, idx);
    return elementReference(s, baseRef, p, spill);
}

FE_HOT bool memberArgument(Script *s, const Value &baseRef, IC &ic, int via, Func *caller, Value *spill, Value *out)
{
    const Value &base = deref(baseRef);
    switch (base.type) {
    case T_OBJ: {
        if (!base.data.oval) return false;
        int slot = fieldSlot(s, vObj(base), ic, via, caller);
        if (slot < 0) {
            // A member a native attached goes as its value, as getMember gives it.
            FeriteVariable *v = objExtra(vObj(base), ic.sym);
            if (!v) return false;
            *out = copyOut(asValue(v));
            return true;
        }
        // The object stays alive while the reference is out: nothing is freed
        // while heapRefs is non-zero.
        *out = mkRef(&vObj(base)->fields()[slot]);
        out->state = REF_FIELD;
        s->heapRefs++;
        return true;
    }
    case T_CLASS:
        if (StaticVar *sv = staticVar(s, vClass(base), ic, via, caller)) {
            *out = mkRef(&asValue(sv->var));
            return true;
        }
        return false;
    case T_NS: {
        NsEntry *e = nsGet(vNs(base), ic.name);
        if (!e || !e->var) return false;
        *out = mkRef(&asValue(e->var));
        return true;
    }
    case T_ARR: {
        if (baseRef.type != T_REF) return false;
        int p = arrFindKey(vArr(base), ic.name.data(), ic.name.size());
        if (p < 0) return false;
        *out = elementReference(s, baseRef, p, spill);
        return true;
    }
    }
    return false;
}

Value refMember(Script *s, Value &baseRef, IC &ic, int via, Func *caller)
{
    Value *storage = baseRef.type == T_REF ? writable(s, baseRef) : &baseRef;
    Value base = via == VIA_SUPER ? superBase(s, *storage, ic) : *storage;
    switch (base.type) {
    case T_OBJ: {
        Obj *o = vObj(base);
        if (!o) raise(s, 0, "Trying to access variable '%s' in a null", ic.name.c_str());
        int slot = fieldSlot(s, o, ic, via, caller);
        if (slot >= 0) return mkRef(&o->fields()[slot]);
        if (FeriteVariable *v = objExtra(o, ic.sym)) return mkRef(&asValue(v));
        break;
    }
    case T_CLASS:
        if (StaticVar *sv = staticVar(s, vClass(base), ic, via, caller)) return mkRef(&asValue(sv->var));
        break;
    case T_NS: {
        NsEntry *e = nsGet(vNs(base), ic.name);
        if (!e) break;
        if (e->var) return mkRef(&asValue(e->var));
        // A class or namespace is its own place, as a name at the top level is.
        if (e->cls) return mkClass(e->cls);
        if (e->ns) return mkNs(e->ns);
        raise(s, 0, "Expecting variable, class or namespace for '%s' but found function.", ic.name.c_str());
    }
    case T_ARR: {
        Arr *a = arrUnique(*storage);
        int p = arrFindKey(a, ic.name.data(), ic.name.size());
        if (p < 0) raise(s, 0, "Trying to access non-existant keyed variable '%s' in array", ic.name.c_str());
        Value r = mkRef(&a->items[p].v);
        r.state = REF_SLOT;
        r.aux = static_cast<uint32_t>(p);
        return r;
    }
    default:
        raise(s, 0, "Can not get variable '%s' expecting object/namespace/class but found a %s.", ic.name.c_str(),
              typeName(base));
    }
    // A missing member answered by attribute_missing: the assignment goes to
    // the value it returned, held where the store can reach it.
    Value v;
    if (askAttributeMissing(s, base, ic.name, &v)) {
        Value old = s->missingTarget;
        s->missingTarget = v;
        decref(old);
        return mkRef(&s->missingTarget);
    }
    missingMember(s, base, ic);
}

}  // namespace fe
