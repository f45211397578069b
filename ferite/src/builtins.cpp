// What every script has before its first line: the classes Obj, Error and
// Closure, the globals err, null, nowt and argv, and the console module.
#include <cstdio>
#include <cstdlib>
#include "vm.h"

namespace fe {

// Must be filled before registerBuiltins runs, which copies each entry into the script's argv
// array. Later changes to this vector do not reach a script already set up.
std::vector<std::string> g_scriptArgv;

// Builds a native that runs through ifn rather than fncPtr. settleEntry leaves nativeArity unset
// for such a function, so callNativeInPlace takes it through argsMatch and runNative. arg_count
// covers the fixed parameters alone; with varargs set, more may follow them.
static Func *internal(Script *s, const char *name, InternalFn fn, std::vector<ParamKind> params, bool varargs)
{
    Func *f = funcNew(s, name, FNC_IS_EXTRL);
    f->arg_count = static_cast<int>(params.size());
    f->ifn = fn;
    f->varargs = varargs;
    for (ParamKind k : params) f->params.push_back({k, false});
    return f;
}

static void method(Script *s, Class *c, const char *name, InternalFn fn, std::vector<ParamKind> params,
                   bool isStatic = false, bool varargs = false)
{
    Func *f = internal(s, name, fn, params, varargs);
    // callMethod reads cls for its access check.
    f->cls = c;
    f->scope = c;
    f->klass = c;
    f->is_static = isStatic;
    // Instance and static methods live in separate tables, so Obj's two "constructor" entries are
    // not overloads of each other. The same holds for Obj's static backtrace and Error's instance
    // one.
    auto &table = isStatic ? c->smethods : c->methods;
    uint32_t sym = intern(name);
    // A further overload goes in directly behind the head, so the first one registered stays
    // first. Error's constructors, added with two, one and no parameters, are chained as two,
    // none, one. pickOverload takes the first that fits, so this order would matter for overloads
    // that accept the same arguments.
    auto it = table.find(sym);
    if (it == table.end()) table[sym] = f;
    else { f->next = it->second->next; it->second->next = f; }
}

static Class *builtinClass(Script *s, const char *name, Class *parent)
{
    return classNew(s, name, s->main, parent);
}

// As a constructor this accepts the object: constructed() refuses one only when the result is a
// null object, and void is not that.
static Value nothing(Script *, Value &, Value *, int, Obj *) { return mkVoid(); }

static Value getClassFn(Script *, Value &self, Value *, int, Obj *)
{
    return mkClass(static_cast<Class *>(self.data.oval->klass));
}

// Looks up the name alone, so 1 does not promise that a given argument list fits.
static Value respondsTo(Script *, Value &self, Value *args, int, Obj *)
{
    Class *c = static_cast<Class *>(self.data.oval->klass);
    return mkInt(findMethod(c, intern(strStd(vStr(args[0]))), false) ? 1 : 0);
}

// The first argument is the method's name and the rest are passed on: callFunction("add", 2, 3)
// arrives with argc 3 and calls add with two arguments.
static Value callFunctionFn(Script *s, Value &self, Value *args, int argc, Obj *block)
{
    std::string name = strStd(vStr(args[0]));
    Class *c = static_cast<Class *>(self.data.oval->klass);
    Func *f = nullptr;
    // A class that has the name but no fitting overload does not end the search; its parents are
    // still tried. Static methods are not considered.
    for (Class *k = c; k && !f; k = k->parentClass()) {
        auto it = k->methods.find(intern(name));
        if (it != k->methods.end()) f = pickOverload(it->second, args + 1, argc - 1);
    }
    if (!f)
        raise(s, 0, "Unable to find function %s(%s) for use in callFunction", name.c_str(),
              argTypeList(args + 1, argc - 1).c_str());
    // callFunction puts these values on the stack as references of their own, while the caller's
    // arguments keep theirs, so each needs one more. The name at index 0 is not passed on and gets
    // none.
    for (int i = 1; i < argc; i++) incref(args[i]);
    return callFunction(s, f, self, args + 1, argc - 1, block);
}

static Value setVariableFn(Script *s, Value &self, Value *args, int, Obj *)
{
    Obj *o = vObj(self);
    std::string name = strStd(vStr(args[0]));
    // Declared fields are tried first, then the variables attached to this one object.
    int slot = objSlot(o, intern(name));
    Value *dst = nullptr;
    if (slot >= 0) dst = &o->fields()[slot];
    else if (FeriteVariable *v = objExtra(o, intern(name))) dst = &asValue(v);
    if (!dst) raise(s, 1, "Object has no such attribute %s", name.c_str());
    // A value of the field's own type, or any value for a void field, is
    // stored; numbers and booleans also take each other's place, stored as they
    // are. Anything else is refused, as is a class or namespace for a field
    // that is not void, and any value for a constant.
    const Value &v = args[1];
    constexpr unsigned numeric = (1u << T_INT) | (1u << T_DBL) | (1u << T_BOOL);
    bool entity = v.type == T_CLASS || v.type == T_NS;
    bool fits = dst->type == T_VOID ||
                (!entity && (dst->type == v.type || (((1u << dst->type) & numeric) && ((1u << v.type) & numeric))));
    if ((dst->flags & VF_FINALSET) || !fits)
        raise(s, 1, "Unable to assign value to object for attribute %s", name.c_str());
    setValue(*dst, v);
    // A final field without VF_FINALSET takes one value. Setting the flag here, after the store,
    // makes the check above refuse the next one.
    if (dst->flags & VF_FINAL) dst->flags |= VF_FINALSET;
    return mkBool(true);
}

// The text is built from the class name and the object's address, so it is stable while the object
// lives and differs between live objects. An address can be used again once its object is freed.
static Value hashFn(Script *, Value &self, Value *, int, Obj *)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<void *>(self.data.oval));
    return mkStr(strFromStd(std::string("object/") + self.data.oval->klass->name + "/" + buf));
}

static Value copyFn(Script *s, Value &self, Value *, int, Obj *)
{
    Obj *o = objNew(s, static_cast<Class *>(self.data.oval->klass));
    Value v = mkNull();
    v.data.oval = o;
    return v;
}

static Value isSubclassFn(Script *, Value &self, Value *args, int, Obj *)
{
    // The parameter is P_ANY, so a value that is not a class gets this far and is answered with 0
    // instead of an error.
    if (self.type != T_CLASS || args[0].type != T_CLASS) return mkInt(0);
    return mkInt(isSubclass(vClass(self), vClass(args[0])) ? 1 : 0);
}

static Value conformsFn(Script *, Value &self, Value *args, int, Obj *)
{
    if (self.type != T_CLASS || args[0].type != T_CLASS) return mkInt(0);
    // Compares by identity against the class's own list; the parents are not walked here.
    for (Class *p : vClass(self)->protocols)
        if (p == vClass(args[0])) return mkInt(1);
    return mkInt(0);
}

static Value backtraceFn(Script *s, Value &, Value *, int, Obj *) { return backtraceArray(s); }

// A null pointer leaves its field as it was, which is how the one-argument constructor keeps num
// at its default of 0. A field the object lacks is passed over.
static void setErrorFields(Script *s, Obj *o, Value *str, Value *num)
{
    if (str) {
        int slot = objSlot(o, intern("str"));
        if (slot >= 0) assign(s, o->fields()[slot], *str);
    }
    if (num) {
        int slot = objSlot(o, intern("num"));
        if (slot >= 0) assign(s, o->fields()[slot], *num);
    }
}

// An error records where it was made.
static Value errorCtor2(Script *s, Value &self, Value *args, int, Obj *)
{
    setErrorFields(s, vObj(self), &args[0], &args[1]);
    setBacktrace(s, vObj(self));
    return mkVoid();
}

static Value errorCtor1(Script *s, Value &self, Value *args, int, Obj *)
{
    setErrorFields(s, vObj(self), &args[0], nullptr);
    setBacktrace(s, vObj(self));
    return mkVoid();
}

static Value errorCtor0(Script *s, Value &self, Value *, int, Obj *)
{
    setBacktrace(s, vObj(self));
    return mkVoid();
}

static Value errorBacktrace(Script *, Value &self, Value *, int, Obj *)
{
    Obj *o = vObj(self);
    int slot = objSlot(o, intern("backtrace"));
    if (slot < 0) return mkArr(arrNew());
    Value v = o->fields()[slot];
    // The flags belong to the field, not to the value handed out. The field keeps its own
    // reference, so the result needs another.
    v.flags = 0;
    incref(v);
    return v;
}

// Takes over the caller's reference to v: type and data are copied without an incref, and callers
// do not release v afterwards.
static NsEntry *globalVariable(Script *s, const char *name, Value v, bool isFinal)
{
    FeriteVariable *var = varNew(name, true);
    asValue(var).type = v.type;
    asValue(var).data = v.data;
    asValue(var).aux = nameTag(intern(name));
    // Both flags are needed, since VF_FINAL alone would still let setVariable store one value.
    if (isFinal) asValue(var).flags = VF_FINAL | VF_FINALSET;
    NsEntry *e = nsAdd(s->main, name);
    e->var = var;
    e->bucket.type = FENS_VAR;
    e->bucket.data = var;
    return e;
}

void registerBuiltins(Script *s)
{
    Class *obj = builtinClass(s, "Obj", nullptr);
    s->objClass = obj;
    // resolveMethod climbs to the parents, so a class with no constructor of its own can still be
    // created with `new` and no arguments. The static twin does the same for super() in a static
    // constructor.
    method(s, obj, "constructor", nothing, {});
    method(s, obj, "constructor", nothing, {}, true);
    method(s, obj, "getClass", getClassFn, {});
    method(s, obj, "respondsToMethod", respondsTo, {P_STRING});
    method(s, obj, "callFunction", callFunctionFn, {P_STRING}, false, true);
    method(s, obj, "setVariable", setVariableFn, {P_STRING, P_ANY});
    method(s, obj, "hash", hashFn, {});
    method(s, obj, "copy", copyFn, {});
    method(s, obj, "isSubclassOfClass", isSubclassFn, {P_ANY}, true);
    method(s, obj, "conformsToProtocol", conformsFn, {P_ANY}, true);
    method(s, obj, "backtrace", backtraceFn, {}, true);

    Class *err = builtinClass(s, "Error", obj);
    s->errorClass = err;
    err->ownFields.push_back({intern("str"), mkStr(strNew("", 0)), ACC_PUBLIC, err});
    err->ownFields.push_back({intern("num"), mkInt(0), ACC_PUBLIC, err});
    err->ownFields.push_back({intern("backtrace"), mkArr(arrNew()), ACC_PUBLIC, err});
    method(s, err, "constructor", errorCtor2, {P_STRING, P_NUMBER});
    method(s, err, "constructor", errorCtor1, {P_STRING});
    method(s, err, "constructor", errorCtor0, {});
    method(s, err, "backtrace", errorBacktrace, {});

    s->closureClass = builtinClass(s, "Closure", obj);
    // Method caches are keyed by class and epoch, so raising it keeps lookups remembered earlier
    // from matching.
    g_classEpoch++;

    // Made without running a constructor, so err starts with the default fields and no recorded
    // backtrace.
    Obj *e = objNew(s, err);
    Value ev = mkNull();
    ev.data.oval = e;
    s->errVar = globalVariable(s, "err", ev, false)->var;
    globalVariable(s, "null", mkNull(), true);
    globalVariable(s, "nowt", mkVoid(), true);
    Arr *argv = arrNew();
    for (auto &a : g_scriptArgv) {
        Value v = mkStr(strFromStd(a));
        arrAppend(argv, v, nullptr);
        // The array holds its own reference after arrAppend, so the local one is dropped.
        decref(v);
    }
    globalVariable(s, "argv", mkArr(argv), false);
}

// ---- console ------------------------------------------------------------------------

static Value consoleWrite(Script *s, const Value &v, FILE *to, bool newline)
{
    // Strings are written by length, so embedded zero bytes come out too. Other types are turned
    // into text first.
    if (v.type == T_STR) std::fwrite(v.data.sval->data, 1, v.data.sval->length, to);
    else {
        std::string t = toText(s, v);
        std::fwrite(t.data(), 1, t.size(), to);
    }
    if (newline) std::fputc('\n', to);
    if (to == stderr) std::fflush(stderr);
    return mkVoid();
}

static Value cPrint(Script *s, Value &, Value *a, int, Obj *) { return consoleWrite(s, a[0], stdout, false); }
static Value cPrintln(Script *s, Value &, Value *a, int, Obj *) { return consoleWrite(s, a[0], stdout, true); }
static Value cPrintErr(Script *s, Value &, Value *a, int, Obj *) { return consoleWrite(s, a[0], stderr, false); }
static Value cPrintlnErr(Script *s, Value &, Value *a, int, Obj *) { return consoleWrite(s, a[0], stderr, true); }

// The newline stays in the result, which tells a blank line from the end of input. Input "ab\ncd"
// gives "ab\n", then "cd", then an empty string.
static Value cReadln(Script *, Value &, Value *, int, Obj *)
{
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return mkStr(strFromStd(line));
}

void registerConsole(Script *s)
{
    // A second call changes nothing once println is there. A Console namespace that exists without
    // it is reused and filled in below.
    if (NsEntry *e = nsGet(s->main, "Console"))
        if (e->ns && nsGet(e->ns, "println")) return;
    NsEntry *existing = nsGet(s->main, "Console");
    Namespace *ns = existing && existing->ns ? existing->ns : nsNew(s, "Console", s->main);
    struct { const char *name; InternalFn fn; std::vector<ParamKind> params; } fns[] = {
        {"print", cPrint, {P_ANY}},
        {"println", cPrintln, {P_ANY}},
        {"printErr", cPrintErr, {P_ANY}},
        {"printlnErr", cPrintlnErr, {P_ANY}},
        {"readln", cReadln, {}},
    };
    for (auto &d : fns) {
        Func *f = internal(s, d.name, d.fn, d.params, false);
        f->ns = ns;
        NsEntry *e = nsAdd(ns, d.name);
        e->fn = f;
        e->bucket.type = FENS_FNC;
        e->bucket.data = f;
    }
}

// ---- eval and include ------------------------------------------------------------------

void evalString(Script *s, const Value &code)
{
    checkNesting(s);
    if (code.type != T_STR) raise(s, 0, "Can not eval variables of type %s", typeName(code));
    Func *entry = nullptr;
    std::string src = strStd(vStr(code));
    if (!compileSource(s, src, "eval()", false, false, &entry))
        raise(s, 0, "Error evaluating script `%s'", src.c_str());
    // The result's reference passes to the script's stack, where the value of the eval is left.
    Value r = callFunction(s, entry, mkVoid(), nullptr, 0, nullptr);
    *s->sp++ = r;
}

void includeFile(Script *s, const Value &path)
{
    checkNesting(s);
    if (path.type != T_STR) raise(s, 0, "You must pass include a string");
    std::string p = strStd(vStr(path));
    // A relative path starts from mainDir, not from the including file's directory: with mainDir
    // "/srv/app", "lib/a.fe" becomes "/srv/app/lib/a.fe".
    if (p.empty() || p[0] != '/') p = s->mainDir + "/" + p;
    std::string src, why;
    if (!readSourceFile(p, src, why)) raise(s, 0, "Unable to include file '%s'", strStd(vStr(path)).c_str());
    Func *entry = nullptr;
    if (!compileSource(s, src, p, true, false, &entry)) {
        // The log names the resolved path, while the raised error quotes the path as the script
        // wrote it.
        s->errorLog += "Error: Error including script `" + p + "'\n";
        raise(s, 0, "Unable to include file '%s'", strStd(vStr(path)).c_str());
    }
    Value r = callFunction(s, entry, mkVoid(), nullptr, 0, nullptr);
    *s->sp++ = r;
}

}  // namespace fe
