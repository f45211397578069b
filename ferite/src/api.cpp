// The C embedding interface over the engine's internals.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "memory.h"
#include "ops.h"
#include "vm.h"

using namespace fe;

namespace fe {
extern std::vector<std::string> g_scriptArgv;
}

// Both settings are process-wide, and compileWith copies them into each script it creates. A later
// change therefore does not reach the search paths or the budget of a script that is already
// compiled.
static std::vector<std::string> g_searchPaths;
static unsigned long g_budget = 0;

// The engine's Script extends the public structure, so the downcast is valid just for scripts the
// engine created. A null pointer stays null.
static inline Script *S(FeriteScript *s) { return static_cast<Script *>(s); }

// Makes the script's heap the one new values join for the length of a call.
struct HeapScope {
    // The heap to go back to. Scopes may nest, as when ferite_uarray_insert calls ferite_error,
    // and each restores what it found, also when an exception leaves the call. A null script
    // leaves the current heap in place.
    Heap *saved;
    explicit HeapScope(FeriteScript *s) : saved(t_heap) { if (s) t_heap = &S(s)->heap; }
    ~HeapScope() { t_heap = saved; }
};

extern "C" {

int ferite_init(int, char **) { return memoryLimitFromEnvironment(); }

// Drops process-wide state and leaves scripts alone, so a host deletes its scripts first, as both
// hosts here do.
int ferite_deinit(void)
{
    g_scriptArgv.clear();
    g_searchPaths.clear();
    varPoolRelease();
    return 1;
}

// Replaces the whole list instead of adding to it. A null entry becomes an empty string, so the
// arguments after it keep their positions.
void ferite_set_script_argv(int argc, char **argv)
{
    g_scriptArgv.clear();
    for (int i = 0; i < argc; i++) g_scriptArgv.push_back(argv[i] ? argv[i] : "");
}

void ferite_add_library_search_path(const char *dir)
{
    std::string d = dir ? dir : "";
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // By now trailing slashes are gone, so "/opt/lib//" is stored as "/opt/lib", while a lone "/"
    // is kept.
    g_searchPaths.push_back(d);
}

void ferite_set_instruction_budget(unsigned long instructions)
{
    g_budget = instructions;
}

static FeriteScript *compileWith(const std::string &name, const std::string *source)
{
    Script *s = scriptNew(name);
    HeapScope hs(s);
    s->searchPaths = g_searchPaths;
    s->budget = g_budget;
    allowanceStart(s->heap, s->budget != 0);
    std::string src;
    bool ok;
    if (source) {
        ok = compileSource(s, *source, name, false, true, &s->start);
    } else {
        std::string why;
        ok = readSourceFile(name, src, why);
        if (!ok) s->errorLog += "Error: " + why + "\n";
        else ok = compileSource(s, src, name, true, true, &s->start);
    }
    if (!ok) {
        s->compileFailed = true;
        s->errorLog += "Error: Fatal error compiling script \"" + name + "\"\n";
    }
    s->compiling = false;
    drainPending(s);
    return s;
}

FeriteScript *ferite_script_compile(const char *filename) { return compileWith(filename ? filename : "", nullptr); }

FeriteScript *ferite_compile_string(const char *source, const char *filename)
{
    std::string src = source ? source : "";
    return compileWith(filename ? filename : "string", &src);
}

int ferite_has_compile_error(FeriteScript *script) { return script && S(script)->compileFailed; }
int ferite_has_runtime_error(FeriteScript *script) { return script && script->error_state == FE_ERROR_THROWN; }

// Returns warnings first, then errors, in a new buffer that the caller releases with ferite_free.
// With nothing logged it is an empty string, not null, which is why the runner can test its first
// byte.
char *ferite_get_error_log(FeriteScript *script)
{
    std::string text = S(script)->warnings + S(script)->errorLog;
    char *out = static_cast<char *>(ferite_malloc(text.size() + 1, __FILE__, __LINE__, script));
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

// Warnings and compileFailed stay as they are: a later log still begins with the warnings, and a
// script that failed to compile still cannot be executed.
void ferite_reset_errors(FeriteScript *script)
{
    S(script)->errorLog.clear();
    script->error_state = 0;
}

// Runs an entry function of the script (its main body, or a console line) to its end and
// hands back what it returned; for `shown`, also that value as the console shows it, made
// inside the run since it may call a toString method. 0 after an uncaught error.
static int runEntry(Script *s, Func *entry, Value *result, std::string *shown)
{
    FeriteScript *script = s;
    *result = mkVoid();
    script->is_executing = 1;
    s->executedIns = 0;
    allowanceStart(s->heap, s->budget != 0);
    int ok = 1;
    try {
        *result = callFunction(s, entry, mkVoid(), nullptr, 0, nullptr);
        if (shown && result->type != T_VOID) *shown = quotedText(s, *result);
    } catch (ScriptError &) {
        script->error_state = FE_ERROR_THROWN;
        ok = 0;
    } catch (BudgetExhausted &) {
        dropFrames(s, 0);
        while (s->sp > s->stack) decref(*--s->sp);
        s->errorLog += "Error: Execution budget exhausted\n";
        script->error_state = FE_ERROR_THROWN;
        ok = 0;
    } catch (ScriptStopped &) {
        dropFrames(s, 0);
        while (s->sp > s->stack) decref(*--s->sp);
        if (s->abortMessage) {
            script->error_state = FE_ERROR_THROWN;
            ok = 0;
        }
    }
    // Destructors that run from here on are not cut short.
    s->stopRequested = 0;
    s->abortMessage = nullptr;
    s->heapRefs = 0;
    drainPending(s);
    script->is_executing = 0;
    return ok;
}

int ferite_script_execute(FeriteScript *script)
{
    Script *s = S(script);
    HeapScope hs(s);
    if (s->compileFailed || !s->start) {
        s->errorLog += "Error: Fatal Error: Unable to execute script - looks like the compile failed.\n";
        script->error_state = FE_ERROR_THROWN;
        return 0;
    }
    Value r;
    int ok = runEntry(s, s->start, &r, nullptr);
    if (r.type == T_INT) script->return_value = static_cast<int>(r.data.lval);
    decref(r);
    return ok;
}

int ferite_script_run_line(FeriteScript *script, const char *source, const char *name, char **shown)
{
    Script *s = S(script);
    HeapScope hs(s);
    if (shown) *shown = nullptr;
    // Each line's log holds its own report alone.
    s->warnings.clear();
    s->errorLog.clear();
    script->error_state = 0;
    Func *entry = nullptr;
    allowanceStart(s->heap, s->budget != 0);
    bool compiled = compileLine(s, source ? source : "", name ? name : "line", &entry);
    drainPending(s);
    if (!compiled) return 1;
    Value r;
    std::string text;
    int ok = runEntry(s, entry, &r, shown ? &text : nullptr);
    bool hasValue = r.type != T_VOID;
    decref(r);
    if (!ok) return 2;
    if (shown && hasValue) {
        *shown = static_cast<char *>(std::malloc(text.size() + 1));
        std::memcpy(*shown, text.c_str(), text.size() + 1);
    }
    return 0;
}

// A null script gives an empty text instead of null, so the caller can print the result and pass
// it to ferite_free without a test.
char *ferite_dump_bytecode(FeriteScript *script)
{
    std::string text = script ? dumpBytecode(S(script)) : "";
    char *out = static_cast<char *>(ferite_malloc(text.size() + 1, __FILE__, __LINE__, script));
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

void ferite_script_stop(FeriteScript *script)
{
    if (!script) return;
    Script *s = S(script);
    // The request is stored before attention is raised, so code that reacts to attention finds it
    // already there. Keep this function to plain stores: allocating or locking here would break
    // its use from a signal handler.
    s->stopRequested = 1;
    s->heap.attention = 1;
}

void ferite_script_abort(FeriteScript *script, const char *message)
{
    if (!script) return;
    S(script)->abortMessage = message;
    ferite_script_stop(script);
}

int ferite_script_stopping(FeriteScript *script)
{
    return script && S(script)->stopRequested;
}

int ferite_script_delete(FeriteScript *script)
{
    if (script) scriptDelete(S(script));
    return 1;
}

// ---- lookup and registration ----------------------------------------------------------

FeriteNamespaceBucket *ferite_find_namespace(FeriteScript *script, FeriteNamespace *parent, const char *name, int type)
{
    // Walks a dotted path one segment at a time: "A.B.c" looks up A in parent, B in A and c in B.
    // The result points into the namespace's own entry, so the caller must not free it.
    if (!script || !parent || !name) return nullptr;
    Namespace *ns = static_cast<Namespace *>(parent);
    // Natives look classes up on every call; one reused buffer keeps that free of allocations.
    static thread_local std::string part;
    for (const char *p = name;;) {
        const char *dot = std::strchr(p, '.');
        part.assign(p, dot ? static_cast<size_t>(dot - p) : std::strlen(p));
        NsEntry *e = nsGet(ns, part);
        if (!e) return nullptr;
        if (!dot) {
            // The kind is checked for the last segment alone, and type 0 accepts any kind.
            if (type != 0 && e->bucket.type != type) return nullptr;
            return &e->bucket;
        }
        // A segment before the last must itself be a namespace, or there is nothing to descend
        // into.
        if (!e->ns) return nullptr;
        ns = e->ns;
        p = dot + 1;
    }
}

FeriteNamespace *ferite_register_namespace(FeriteScript *script, const char *name, FeriteNamespace *parent)
{
    if (!script || !name) return nullptr;
    Namespace *p = static_cast<Namespace *>(parent ? parent : script->mainns);
    // Registering an existing name returns the namespace already there, so a host can add
    // functions to one that the script or engine has. A name held by an entry without a namespace
    // gives null.
    if (NsEntry *e = nsGet(p, name)) return e->ns;
    return nsNew(S(script), name, p);
}

FeriteFunction *ferite_create_external_function(FeriteScript *script, const char *name, FeriteNativeFunction fn,
                                                const char *signature)
{
    if (!script || !name || !fn || !signature) return nullptr;
    std::vector<ParamSpec> params;
    bool varargs = false;
    for (const char *c = signature; *c; c++) {
        if (varargs) return nullptr;
        switch (*c) {
        case 'n': params.push_back({P_NUMBER, false}); break;
        case 's': params.push_back({P_STRING, false}); break;
        case 'a': params.push_back({P_ARRAY, false}); break;
        case 'A': params.push_back({P_ARRAY, false, true}); break;
        case 'o': params.push_back({P_OBJECT, false}); break;
        case 'v': case '?': params.push_back({P_ANY, false}); break;
        case '.': varargs = true; break;
        default: return nullptr;
        }
    }
    Func *f = funcNew(S(script), name, FNC_IS_EXTRL);
    f->fncPtr = fn;
    f->arg_count = static_cast<int>(params.size());
    f->params = params;
    f->varargs = varargs;
    f->sigText = signature;
    return f;
}

// A function may be registered once, in one namespace or one class. Its next field links a single
// overload chain, so placing it in a second one would join the two chains.
static bool registered(Func *f) { return f->ns || f->cls; }

int ferite_register_ns_function(FeriteScript *script, FeriteNamespace *ns, FeriteFunction *fnc)
{
    if (!script || !ns || !fnc) return 0;
    Func *f = static_cast<Func *>(fnc);
    if (registered(f)) return 0;
    Namespace *n = static_cast<Namespace *>(ns);
    NsEntry *e = nsGet(n, f->name);
    // The name is taken by something other than a function. The check comes before f->ns is set,
    // so the refused function still counts as unregistered.
    if (e && !e->fn) return 0;
    f->ns = n;
    if (e) {
        Func *last = e->fn;
        while (last->next) last = last->nextOverload();
        // A new overload goes to the end of the chain, which keeps registration order. The entry's
        // bucket goes on pointing at the first one.
        last->next = f;
        return 1;
    }
    e = nsAdd(n, f->name);
    e->fn = f;
    e->bucket.type = FENS_FNC;
    e->bucket.data = f;
    return 1;
}

int ferite_register_class_function(FeriteScript *script, FeriteClass *klass, FeriteFunction *fnc, int is_static)
{
    if (!script || !klass || !fnc) return 0;
    Func *f = static_cast<Func *>(fnc);
    if (registered(f)) return 0;
    Class *c = static_cast<Class *>(klass);
    f->cls = c;
    f->scope = c;
    f->klass = c;
    f->is_static = is_static ? 1 : 0;
    // Static and instance methods live in separate tables, so the same name in both does not form
    // one overload chain.
    auto &table = is_static ? c->smethods : c->methods;
    uint32_t sym = intern(f->name);
    auto it = table.find(sym);
    if (it == table.end()) table[sym] = f;
    else {
        Func *last = it->second;
        while (last->next) last = last->nextOverload();
        last->next = f;
    }
    // Bumped after the method tables change, as ferite_register_class_variable does after changing
    // fields; new code that alters a class here should do likewise.
    g_classEpoch++;
    return 1;
}

FeriteClass *ferite_register_inherited_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                             const char *parent)
{
    if (!script || !ns || !name) return nullptr;
    Script *s = S(script);
    Namespace *n = static_cast<Namespace *>(ns);
    // Any existing entry of this name blocks the class, whatever its kind.
    if (nsGet(n, name)) return nullptr;
    Class *p = s->objClass;
    if (parent) {
        // The parent is searched from the main namespace and not from ns, so a nested parent needs
        // its full dotted path. If it is unknown, no class is created.
        FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, parent, FENS_CLS);
        if (!b) return nullptr;
        p = static_cast<Class *>(b->data);
    }
    return classNew(s, name, n, p);
}

int ferite_register_ns_variable(FeriteScript *script, FeriteNamespace *ns, const char *name, FeriteVariable *var)
{
    if (!script || !ns || !name || !var) return 0;
    Namespace *n = static_cast<Namespace *>(ns);
    if (nsGet(n, name)) {
        // Past the null checks var belongs to the engine on either outcome: a taken name destroys
        // it, so the caller must not touch it after a 0 from here.
        ferite_variable_destroy(script, var);
        return 0;
    }
    // The namespace keeps this very variable, so it must no longer be marked as a temporary to be
    // thrown away after use.
    UNMARK_VARIABLE_AS_DISPOSABLE(var);
    NsEntry *e = nsAdd(n, name);
    e->var = var;
    e->bucket.type = FENS_VAR;
    e->bucket.data = var;
    return 1;
}

int ferite_register_class_variable(FeriteScript *script, FeriteClass *klass, const char *name, FeriteVariable *var,
                                   int is_static)
{
    if (!script || !klass || !name || !var) return 0;
    Class *c = static_cast<Class *>(klass);
    uint32_t sym = intern(name);
    // A name may be used once across the class's statics and its own fields together. Inherited
    // fields are not looked at, and a duplicate destroys var.
    bool dup = c->statics.count(sym) != 0;
    for (auto &fi : c->ownFields) dup = dup || fi.sym == sym;
    if (dup) {
        ferite_variable_destroy(script, var);
        return 0;
    }
    UNMARK_VARIABLE_AS_DISPOSABLE(var);
    if (is_static) {
        // A static keeps the variable itself, so the caller's pointer still refers to live
        // storage.
        c->statics[sym] = {var, ACC_PUBLIC};
    } else {
        Value v = asValue(var);
        // An instance field keeps the value and not the variable. The reference moves with the
        // copy, so varFree below releases only the shell and there is no decref. Flags other than
        // the two final ones, such as the disposable mark, are dropped.
        v.flags &= VF_FINAL | VF_FINALSET;
        c->ownFields.push_back({sym, v, ACC_PUBLIC, c});
        varFree(var);
    }
    g_classEpoch++;
    return 1;
}

// ---- variables ---------------------------------------------------------------------------

// A variable named as the create call's `alloc` says: FE_ALLOC copies the name,
// FE_STATIC keeps the caller's constant.
static FeriteVariable *make(const char *name, uint8_t type, int alloc = FE_ALLOC)
{
    FeriteVariable *v = varNew(name, alloc != FE_STATIC);
    v->type = type;
    return v;
}

FE_HOT FeriteVariable *ferite_create_number_long_variable(FeriteScript *, const char *name, long value, int alloc)
{
    FeriteVariable *v = make(name, T_INT, alloc);
    v->data.lval = value;
    return v;
}

FeriteVariable *ferite_create_number_double_variable(FeriteScript *, const char *name, double value, int alloc)
{
    FeriteVariable *v = make(name, T_DBL, alloc);
    v->data.dval = value;
    return v;
}

FE_HOT FeriteVariable *ferite_create_boolean_variable(FeriteScript *, const char *name, long value, int alloc)
{
    FeriteVariable *v = make(name, T_BOOL, alloc);
    v->data.lval = value ? 1 : 0;
    return v;
}

FeriteVariable *ferite_create_string_variable(FeriteScript *, const char *name, FeriteString *value, int alloc)
{
    FeriteVariable *v = make(name, T_STR, alloc);
    // The variable gets a string of its own, so value stays with the caller to release.
    v->data.sval = value ? strNew(value->data, value->length) : strNew("", 0);
    return v;
}

FE_HOT FeriteVariable *ferite_create_string_variable_from_ptr(FeriteScript *, const char *name, const char *data,
                                                       size_t length, int, int alloc)
{
    if (length > kMaxStringLength) return nullptr;
    FeriteVariable *v = make(name, T_STR, alloc);
    if (!data) {
        // Room for a native to fill in place: length NUL bytes.
        Str *room = strNewCap(length);
        std::memset(room->data, 0, length + 1);
        room->length = static_cast<unsigned>(length);
        v->data.sval = room;
        return v;
    }
    if (length == 0) length = std::strlen(data);
    v->data.sval = strNew(data, length);
    return v;
}

FeriteVariable *ferite_create_void_variable(FeriteScript *, const char *name, int alloc) { return make(name, T_VOID, alloc); }

FeriteVariable *ferite_create_object_variable(FeriteScript *, const char *name, int alloc)
{
    FeriteVariable *v = make(name, T_OBJ, alloc);
    v->data.oval = nullptr;
    return v;
}

FE_HOT void ferite_variable_destroy(FeriteScript *script, FeriteVariable *var)
{
    if (!var) return;
    HeapScope hs(script);
    decref(asValue(var));
    varFree(var);
}

FE_HOT FeriteVariable *ferite_build_object(FeriteScript *script, FeriteClass *klass)
{
    FeriteVariable *v = make("", T_OBJ);
    v->data.oval = nullptr;
    if (script && klass) v->data.oval = objNew(S(script), static_cast<Class *>(klass));
    MARK_VARIABLE_AS_DISPOSABLE(v);
    return v;
}

FE_HOT int ferite_object_set_var(FeriteScript *script, FeriteObject *obj, const char *name, FeriteVariable *var)
{
    if (!script || !obj || !name || !var) return 0;
    HeapScope hs(script);
    Obj *o = static_cast<Obj *>(obj);
    uint32_t sym = intern(name);
    int slot = objSlot(o, sym);
    Value *dst = nullptr;
    if (slot >= 0) dst = &o->fields()[slot];
    else if (FeriteVariable *x = objExtra(o, sym)) dst = &asValue(x);
    if (dst) {
        setValue(*dst, asValue(var));
        ferite_variable_destroy(script, var);
        return 1;
    }
    UNMARK_VARIABLE_AS_DISPOSABLE(var);
    var->vname = const_cast<char *>(internName(name));
    extrasAdd(&o->extra, var);
    gcMayCycle(&o->script()->heap, &o->gc);
    return 1;
}

FeriteVariable *ferite_object_get_var(FeriteScript *script, FeriteObject *obj, const char *name)
{
    if (!script || !obj || !name) return nullptr;
    return objExtra(static_cast<Obj *>(obj), intern(name));
}

// The parameter array ends with a null pointer, which is what stops the count.
int ferite_get_parameter_count(FeriteVariable **params)
{
    int n = 0;
    while (params && params[n]) n++;
    return n;
}

FE_HOT int ferite_get_parameters(FeriteVariable **params, int count, ...)
{
    if (!params) return 0;
    va_list ap;
    va_start(ap, count);
    int i = 0;
    for (; i < count && params[i]; i++) {
        FeriteVariable *v = params[i];
        void *out = va_arg(ap, void *);
        if (!out) continue;
        // Numbers are what natives read most.
        if (v->type == F_VAR_LONG) {
            *static_cast<double *>(out) = static_cast<double>(v->data.lval);
            continue;
        }
        switch (v->type) {
        case F_VAR_DOUBLE: *static_cast<double *>(out) = v->data.dval; break;
        case F_VAR_STR: *static_cast<FeriteString **>(out) = v->data.sval; break;
        case F_VAR_OBJ: *static_cast<FeriteObject **>(out) = v->data.oval; break;
        case F_VAR_UARRAY: *static_cast<FeriteUnifiedArray **>(out) = v->data.aval; break;
        case F_VAR_CLASS: *static_cast<FeriteClass **>(out) = v->data.cval; break;
        case F_VAR_NS: *static_cast<FeriteNamespace **>(out) = v->data.nval; break;
        case F_VAR_BOOL: *static_cast<char *>(out) = static_cast<char>(v->data.lval); break;
        default: break;
        }
    }
    va_end(ap);
    return i;
}

// ---- errors -------------------------------------------------------------------------------

void ferite_error(FeriteScript *script, int num, const char *fmt, ...)
{
    if (!script || !fmt) return;
    Script *s = S(script);
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    HeapScope hs(script);
    recordError(s, num, msg);
    // With no frame active during compilation the error fails the compile; otherwise it is flagged
    // for the running script. Control returns to the native in both cases, so it must return by
    // itself, as ferite_uarray_del_index does.
    if (s->frames.empty() && s->compiling) s->compileFailed = true;
    else s->nativeError = true;
}

void ferite_set_error(FeriteScript *script, int num, const char *fmt, ...)
{
    if (!script || !fmt) return;
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    HeapScope hs(script);
    // Unlike ferite_error, this sets neither compileFailed nor nativeError here, so the calling
    // native carries on.
    fillErr(S(script), msg, num);
}

void ferite_warning(FeriteScript *script, const char *fmt, ...)
{
    if (!script || !fmt) return;
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    // No line break is added, so the format must end with one or the next message continues on the
    // same line.
    S(script)->warnings += "Warning: " + msg;
}

// ---- arrays and strings ---------------------------------------------------------------------

void *ferite_hash_get(FeriteScript *, FeriteHash *hash, const char *key)
{
    if (!hash || !key) return nullptr;
    // The public hash pointer is the array itself under another type. The element found is lent,
    // not copied, and may move once the array changes.
    Arr *a = reinterpret_cast<Arr *>(hash);
    int p = arrFindKey(a, key, std::strlen(key));
    return p < 0 ? nullptr : &a->items[p];
}

int ferite_uarray_del_index(FeriteScript *script, FeriteUnifiedArray *array, int index)
{
    if (!array) return 0;
    HeapScope hs(script);
    Arr *a = static_cast<Arr *>(array);
    // Negative indexes do not count from the end; they raise the error, and the array stays
    // unchanged.
    if (index < 0 || index >= a->size) {
        ferite_error(script, 0, "Index out of bounds %d, can't delete item", index);
        return 0;
    }
    arrDelete(a, index);
    return 1;
}

int ferite_uarray_del_key(FeriteScript *script, FeriteUnifiedArray *array, FeriteString *key)
{
    if (!array || !key) return 0;
    HeapScope hs(script);
    Arr *a = static_cast<Arr *>(array);
    int p = arrFindKey(a, key->data, key->length);
    return p >= 0 && arrDelete(a, p) ? 1 : 0;
}

int ferite_uarray_unshift(FeriteScript *script, FeriteUnifiedArray *array, FeriteVariable *var)
{
    // Index 0 is valid for an empty array too, so this works whatever the size.
    return ferite_uarray_insert(script, array, 0, var, nullptr);
}

FeriteVariable *ferite_create_uarray_variable(FeriteScript *script, const char *name, int size_hint, int alloc)
{
    HeapScope hs(script);
    FeriteVariable *v = make(name, T_ARR, alloc);
    v->data.aval = arrNew(size_hint > 0 ? size_hint : 0);
    return v;
}

FeriteVariable *ferite_uarray_get_index(FeriteScript *, FeriteUnifiedArray *array, int index)
{
    Arr *a = static_cast<Arr *>(array);
    if (!a || index < 0 || index >= a->size) return nullptr;
    // An element can be read as a variable, so this is the array's own slot and writes through it
    // change the array. It must not be given to ferite_variable_destroy, which would free it as a
    // separate variable.
    return reinterpret_cast<FeriteVariable *>(&a->items[index]);
}

FeriteString *ferite_uarray_get_key(FeriteScript *, FeriteUnifiedArray *array, int index)
{
    Arr *a = static_cast<Arr *>(array);
    if (!a || index < 0 || index >= a->size) return nullptr;
    return a->items[index].key();
}

int ferite_uarray_insert(FeriteScript *script, FeriteUnifiedArray *array, int index, FeriteVariable *var,
                         FeriteString *key)
{
    if (!array || !var) return 0;
    HeapScope hs(script);
    Arr *a = static_cast<Arr *>(array);
    // An index equal to the size is allowed and appends: an array of 3 accepts 0 to 3.
    if (index < 0 || index > a->size) {
        ferite_error(script, 0, "Index out of bounds %d, can't insert item", index);
        return 0;
    }
    // A duplicate key is refused quietly, without an error, and before anything is copied.
    if (key && arrFindKey(a, key->data, key->length) >= 0) return 0;
    // Arrays are values: one inserted into itself goes in as it stood, not as a loop.
    Value v = asValue(var);
    bool own = v.type == T_ARR && vArr(v) == a;
    // The copy is a temporary with a reference of its own. The insert takes another, so the decref
    // after it leaves the array as the sole holder.
    if (own) v = mkArr(arrCopy(a));
    // The key string made here is handed over to the array, while var and the caller's key remain
    // the caller's.
    arrInsert(a, index, v, key ? strNew(key->data, key->length) : nullptr);
    if (own) decref(v);
    return 1;
}

FeriteVariable *ferite_duplicate_variable(FeriteScript *script, const char *name, FeriteVariable *var)
{
    if (!var) return nullptr;
    FeriteVariable *v = make(name, T_VOID);
    Value &to = asValue(v);
    const Value &from = asValue(var);
    // Only type and data are carried over; flags such as final or disposable stay behind with the
    // source.
    to.type = from.type;
    if (from.type == T_STR) {
        // A string result is the native's to change in place, so it gets bytes of its own.
        to.data.sval = strNew(from.data.sval->data, from.data.sval->length);
    } else {
        to.data = from.data;
        // Other values share their data, so the copy needs its own reference or destroying either
        // variable would release what the other still uses.
        incref(to);
    }
    return v;
}

FeriteString *ferite_variable_to_str(FeriteScript *script, FeriteVariable *var)
{
    // Even null input gives a real string, so the caller can pass any result to
    // ferite_str_destroy.
    if (!script || !var) return strNew("", 0);
    HeapScope hs(script);
    return strFromStd(toText(S(script), asValue(var)));
}

int ferite_variables_equal(FeriteScript *, FeriteVariable *a, FeriteVariable *b)
{
    if (!a || !b) return 0;
    Value x = asValue(a), y = asValue(b);
    bool numbers = (x.type == T_INT || x.type == T_DBL) && (y.type == T_INT || y.type == T_DBL);
    // Integers and doubles may be compared with each other, so 1 and 1.0 go on to valuesEqual. Any
    // other mix of types is unequal at once, such as 1 and "1", or true and 1.
    if (x.type != y.type && !numbers) return 0;
    return valuesEqual(x, y, true) ? 1 : 0;
}

FeriteString *ferite_str_new(FeriteScript *, const char *data, size_t length, int encoding)
{
    if (!data) return strNew("", 0);
    if (length == 0) length = std::strlen(data);
    Str *s = strNew(data, length);
    s->encoding = encoding;
    return s;
}

void ferite_str_destroy(FeriteScript *, FeriteString *str)
{
    if (!str) return;
    Str *s = static_cast<Str *>(str);
    // Gives up one reference; a string still held elsewhere survives.
    if (--s->refcount <= 0) strFree(s);
}

// ---- memory -----------------------------------------------------------------------------------

void *ferite_malloc(size_t size, const char *, int, FeriteScript *)
{
    void *p = std::malloc(size ? size : 1);
    if (!p) outOfMemory("a native's memory", size);
    return p;
}

void *ferite_realloc(void *ptr, size_t size, const char *, int, FeriteScript *)
{
    // At least one byte is requested, since a realloc to size 0 may free the block.
    return std::realloc(ptr, size ? size : 1);
}

void ferite_free(void *ptr, const char *, int, FeriteScript *) { std::free(ptr); }

}  // extern "C"
