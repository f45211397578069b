// Declarations: uses, globals, functions, classes, protocols, namespaces and
// directives, entered into the script's namespaces as they are met.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include "compiler.h"
#include "parser.h"

namespace fe {

// Adds the message to the script's error log and unwinds by throwing CompileAbort, which
// compileSource catches and turns into a false result. The text has to be in the log before the
// throw, because the exception is built without it.
[[noreturn]] void Compiler::error(int line, const std::string &detail)
{
    s_->errorLog += "Error: Compile Error: on line " + std::to_string(line) + ", in " + file_ +
                    "\nError:   " + detail + "\n";
    throw CompileAbort();
}

// The same exit as error(), for messages that carry no line or file.
[[noreturn]] void Compiler::errorPlain(const std::string &msg)
{
    s_->errorLog += "Error: " + msg + "\n";
    throw CompileAbort();
}

// The part before the last slash, without the slash: "lib/a.fe" gives "lib", "a.fe" gives ".", and
// "/a.fe" gives "". uses() appends "/" to the result, so the empty case becomes the root
// directory.
static std::string dirOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

static bool fileExists(const std::string &p)
{
    return access(p.c_str(), R_OK) == 0;
}

// Brings in a module by compiling its file into the same Script and running its main body, all
// before the using file's next item is compiled. What the module declares is therefore in place
// for the lines after it. Returning quietly means the module is available or was already met;
// failure leaves by CompileAbort.
void Compiler::uses(const std::string &name, int line)
{
    std::string mod = name;
    // The suffix is dropped only for the comparison with "console"; the file search below still
    // uses the name as written.
    if (mod.size() > 4 && mod.compare(mod.size() - 4, 4, ".lib") == 0) mod.resize(mod.size() - 4);
    if (mod == "console") {
        registerConsole(s_);
        return;
    }
    // Each file used compiles inside the one using it.
    if (cStackLow()) error(line, "Stack level too deep! (uses of \"" + name + "\")");
    std::vector<std::string> names;
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot counts as an extension only after the last slash. In "../util" the dot is at 1 and the
    // slash at 2, so there is no extension and the three endings are tried in turn.
    bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (hasExt) names.push_back(name);
    else for (const char *ext : {".fec", ".feh", ".fe"}) names.push_back(name + ext);
    std::vector<std::string> dirs;
    if (!name.empty() && name[0] == '/') dirs.push_back("");
    else {
        // Relative names are tried beside the using file first, then as given from the working
        // directory, then along the search paths. The directory loop is the outer one, so "x.fe"
        // beside the file wins over "x.fec" in a search path.
        dirs.push_back(dirOf(file_) + "/");
        dirs.push_back("");
        for (auto &p : s_->searchPaths) dirs.push_back(p + "/");
    }
    for (auto &d : dirs) {
        for (auto &n : names) {
            std::string path = d + n;
            if (!fileExists(path)) continue;
            // The resolved path is the key, so a file reached through two spellings or a symbolic
            // link is loaded once. If it can't be resolved, the path as built serves instead. The
            // key copies the string before the buffer is freed.
            char *real = realpath(path.c_str(), nullptr);
            std::string key = real ? real : path;
            std::free(real);
            if (s_->loadedFiles.count(key)) return;
            // Entered before compiling, not after: when files use each other in a circle, the
            // second meeting finds the key and returns instead of recursing.
            s_->loadedFiles.insert(key);
            // The file's own errors are already in the log when this returns false; the line added
            // here says which uses led to it.
            if (!compileFile(s_, path, false)) {
                s_->errorLog += "Error: Can't compile included file \"" + path + "\", error on line " +
                                std::to_string(line) + "\n";
                throw CompileAbort();
            }
            return;
        }
    }
    error(line, "Unable to find module '" + name + "'");
}

// literalInitialiser -> ['-' | '+'] (INT | REAL) | STRING | 'true' | 'false'
Value Compiler::literalValue(VarDecl &d)
{
    // The type's default is made first and returned when there is no initialiser. Any other way
    // out has to account for it: the string case and bad() release it, while number and boolean
    // defaults hold nothing to release.
    Value def = defaultFor(static_cast<int>(d.type == TypeKw::Float ? TypeKw::Void : d.type));
    if (!d.init) return def;
    Expr *e = d.init.get();
    bool neg = false;
    // Takes off one leading sign, so "-5" goes on as the literal 5 with neg set. A second sign
    // leaves a Unary node, which no case below accepts.
    if (e->kind == ExprKind::Unary && (e->op == "-" || e->op == "+") && e->a) {
        neg = e->op == "-";
        e = e->a.get();
    }
    // Declared to return a Value only so that the cases can write "return bad(...)"; error()
    // throws, so it doesn't come back. The default is released first because nothing after the
    // throw could do it.
    auto bad = [&](const std::string &what) -> Value {
        decref(def);
        error(d.line, "Can't initialise variable '" + d.name + "' of type '" + typeKwName(d.type) +
                          "' with the " + what + ".");
    };
    switch (d.type) {
    case TypeKw::Number:
        // No conversion to the declared type happens here: a number variable starts as an integer
        // or a real according to how its literal was written.
        if (e->kind == ExprKind::Int) return mkInt(static_cast<long>(neg ? -e->ival : e->ival));
        if (e->kind == ExprKind::Real && !neg) return mkDbl(e->rval);
        if (e->kind == ExprKind::Real) return bad("number " + std::to_string(-e->rval));
        return bad(e->kind == ExprKind::Str ? "string '" + e->sval + "'" : "value");
    case TypeKw::String:
        if (e->kind == ExprKind::Str && !neg) { decref(def); return mkStr(strFromStd(e->sval)); }
        if (e->kind == ExprKind::Int) return bad("number " + std::to_string(e->ival));
        return bad("value");
    case TypeKw::Boolean:
        if (e->kind == ExprKind::Bool && e->a == nullptr && !neg) return mkBool(e->ival != 0);
        if (e->kind == ExprKind::Int) return bad("number " + std::to_string(e->ival));
        return bad(e->kind == ExprKind::Str ? "string '" + e->sval + "'" : "value");
    default:
        return bad("value");
    }
}

// topDeclaration -> 'global' '{' {modifiers TYPE NAME ['=' literalInitialiser] ';'} '}'
// namespaceItem -> modifiers TYPE NAME ['=' literalInitialiser] ';'
void Compiler::globalVar(VarDecl &d, Namespace *ns, bool)
{
    // Both this check and the one for hinted classes come before the value is made, so a refused
    // declaration has nothing to release.
    if (nsGet(ns, d.name)) error(d.line, "A variable called \"" + d.name + "\" already exists");
    hintedClasses(d.hintClasses, d.line, ns);
    Value v = literalValue(d);
    FeriteVariable *var = varNew(d.name.c_str(), true);
    Value &slot = asValue(var);
    // The value's type and data move into the variable without a new reference; v is not released
    // afterwards because the variable now owns what it held. The interned name goes into aux.
    slot.type = v.type;
    slot.data = v.data;
    slot.aux = nameTag(intern(d.name));
    // A final with an initialiser is marked as already set. Without one it gets VF_FINAL alone, so
    // it isn't yet marked as having its value.
    if (d.modifiers & MOD_FINAL) slot.flags |= d.init ? (VF_FINAL | VF_FINALSET) : VF_FINAL;
    NsEntry *e = nsAdd(ns, d.name);
    e->var = var;
    e->bucket.type = FENS_VAR;
    e->bucket.data = var;
}

// The text that tells overloads apart: parameter types joined by commas, with "..." last for
// varargs. Types T and U with varargs give "T,U,...", and varargs alone give "...". Parameter
// names, by-reference marks and return types are left out, so functions differing only in those
// clash.
static std::string declSig(FunctionDecl &d)
{
    std::string sig;
    for (size_t i = 0; i < d.params.size(); i++) {
        if (i) sig += ",";
        sig += typeKwName(d.params[i].type);
    }
    if (d.varargs) sig += sig.empty() ? "..." : ",...";
    return sig;
}

// Builds the function object and compiles its body, but enters it nowhere; function() does that
// afterwards. While the body is being compiled, a lookup in the namespace or class can't yet find
// this function.
Func *Compiler::makeFunc(FunctionDecl &d, Namespace *ns, Class *cls)
{
    // Proto::objectParams keeps one bit per parameter in 32 bits, which this limit stays within.
    if (d.params.size() > 31) error(d.line, "A function can have at most 31 parameters");
    Func *f = funcNew(s_, d.name, FNC_IS_INTRL);
    f->arg_count = static_cast<int>(d.params.size());
    f->is_static = (d.modifiers & MOD_STATIC) ? 1 : 0;
    f->klass = cls;
    f->varargs = d.varargs;
    f->isDirective = d.isDirective;
    f->access = (d.modifiers & MOD_PRIVATE) ? ACC_PRIVATE : (d.modifiers & MOD_PROTECTED) ? ACC_PROTECTED : ACC_PUBLIC;
    f->cls = cls;
    f->scope = cls;
    f->ns = ns;
    f->sigText = declSig(d);
    for (Param &p : d.params) f->params.push_back({paramKind(p.type), p.byRef});
    // A template for functionBody: it carries the surroundings the body is compiled in, namely the
    // class, the namespace and whether it is static.
    FuncState tmpl;
    tmpl.cls = cls;
    tmpl.ns = ns;
    tmpl.isStatic = f->is_static != 0;
    f->proto = functionBody(d, tmpl, d.name);
    return f;
}

// Links an overload in behind the head, so the table or namespace entry pointing at the head needs
// no change. Declaring A, B, C in that order gives the chain A, C, B.
static void insertOverload(Func *head, Func *f)
{
    // The first declared stays first; later ones follow it newest first.
    f->next = head->next;
    head->next = f;
}

void Compiler::addToNamespace(Namespace *ns, Func *f, int line)
{
    NsEntry *e = nsGet(ns, f->name);
    // A name in a namespace holds one kind of item. Only an entry that already has a function can
    // take another, as an overload.
    if (e && !e->fn) {
        if (ns == s_->main)
            error(line, std::string("There is already an item named ") + f->name +
                            " in the top-level namespace (could be a global variable, namespace or class).");
        error(line, std::string("There is already an item named ") + f->name + " in the " + ns->name +
                        " namespace (could be a variable, namespace or class).");
    }
    if (e) {
        // The whole chain is compared before linking, which keeps signatures unique within it.
        for (Func *g = e->fn; g; g = g->nextOverload())
            if (g->sigText == f->sigText)
                error(line, std::string("There is already a function '") + f->name +
                                "' with the parameter signature (" + f->sigText + ") in the namespace " +
                                (ns == s_->main ? "(null)" : ns->name) + ".");
        insertOverload(e->fn, f);
        return;
    }
    e = nsAdd(ns, f->name);
    e->fn = f;
    // The bucket repeats the entry's kind and pointer, as globalVar does for variables; the two
    // have to be set together.
    e->bucket.type = FENS_FNC;
    e->bucket.data = f;
}

void Compiler::addToClass(Class *c, Func *f, int line)
{
    // Static methods and directives share one table and instance methods have the other, so a
    // static and an instance method may have the same name and signature without clashing.
    auto &table = (f->is_static || f->isDirective) ? c->smethods : c->methods;
    uint32_t sym = intern(f->name);
    auto it = table.find(sym);
    if (it == table.end()) {
        table[sym] = f;
        return;
    }
    for (Func *g = it->second; g; g = g->nextOverload())
        if (g->sigText == f->sigText)
            error(line, std::string("There is already a function '") + f->name +
                            "' with the parameter signature (" + f->sigText + ") in the class " + c->name + ".");
    insertOverload(it->second, f);
}

// function -> 'function' NAME [parameters] [':' returnType] (block | ';' | statement)
Func *Compiler::function(FunctionDecl &d, Namespace *ns, Class *cls)
{
    Func *f = makeFunc(d, ns, cls);
    if (cls) addToClass(cls, f, d.line);
    else addToNamespace(ns, f, d.line);
    return f;
}

// Finds a class by a dotted name, starting from the given namespace and then from the top level;
// namespaces in between are not tried. Gives null when neither start leads to a class.
Class *Compiler::lookupClass(const std::string &dotted, Namespace *from)
{
    std::vector<std::string> parts;
    std::stringstream ss(dotted);
    std::string part;
    while (std::getline(ss, part, '.')) parts.push_back(part);
    if (parts.empty()) return nullptr;
    for (Namespace *start : {from, s_->main}) {
        if (!start) continue;
        Namespace *ns = start;
        NsEntry *e = nullptr;
        for (size_t i = 0; i < parts.size(); i++) {
            e = nsGet(ns, parts[i]);
            if (!e) break;
            // Every part but the last must be a namespace. For "a.B", "a" is entered through its
            // entry and "B" is looked up inside it; if "a" is something else, this start is given
            // up.
            if (i + 1 < parts.size()) {
                if (!e->ns) { e = nullptr; break; }
                ns = e->ns;
            }
        }
        // An entry that exists but is not a class doesn't end the search: the top level still gets
        // its turn.
        if (e && e->cls) return e->cls;
    }
    return nullptr;
}

// A class a type hint names must exist by the time the hint is compiled, though
// nothing checks values against it.
void Compiler::hintedClasses(const std::vector<std::string> &names, int line, Namespace *from)
{
    for (const std::string &name : names)
        if (!lookupClass(name, from)) error(line, "Unable to locate class for object subtype: " + name);
}

// classDeclaration -> {'final' | 'abstract'} 'class' ('modifies' NAME | NAME ['extends' NAME]
//                     ['implements' NAME {',' NAME}]) '{' {classItem} '}'
// classItem -> directiveUse | modifiers (function | TYPE NAME ['=' literalInitialiser] ';')
void Compiler::klass(ClassDecl &d, Namespace *ns)
{
    // Either reopens an existing class or makes a new one, then goes through the same steps for
    // both: fields and methods in order, directives, protocol checks. Only a new class has its
    // static constructor run at the end.
    Class *c = nullptr;
    line_ = d.line;
    if (d.modifies) {
        c = lookupClass(d.name, ns);
        if (c && c->isFinal) errorPlain(std::string("Class '") + c->name + "' is final and can't be modified");
        if (!c) {
            warn(s_, "Class " + d.name + " does not exist, creating it");
            c = classNew(s_, d.name, ns, s_->objClass);
        }
        c->isAbstract = c->isFinal = false;
    } else {
        if (nsGet(ns, d.name)) error(d.line, "An item '" + d.name + "' already exists so the class can't be created.");
        Class *parent = s_->objClass;
        if (!d.parent.empty()) {
            Class *p = lookupClass(d.parent, ns);
            if (!p) {
                // An unknown parent is a warning and the class falls back to Obj, whereas a
                // protocol or a final class as parent stops the compile.
                warn(s_, "Parent class " + d.parent + " does not exist. Not inheriting from it for " + d.name + ".");
            } else if (p->isProtocol) {
                errorPlain("Parent '" + d.parent + "' is a protocol and not a class and therefore can not be extended by new class " + d.name);
            } else if (p->isFinal) {
                errorPlain("Parent class " + d.parent + " is final and can not be extended by new class " + d.name);
            } else {
                parent = p;
            }
        }
        c = classNew(s_, d.name, ns, parent);
        c->isAbstract = d.isAbstract;
        c->isFinal = d.isFinal;
    }
    // Directives are held back until all fields and methods are entered, so one may name a method
    // written below it. The pointers stay good because d.items is not changed meanwhile.
    std::vector<DirectiveUse *> directives;
    for (ClassItem &it : d.items) {
        switch (it.kind) {
        case ClassItem::Field: {
            VarDecl &f = it.field;
            hintedClasses(f.hintClasses, f.line, ns);
            uint32_t sym = intern(f.name);
            Access acc = (f.modifiers & MOD_PRIVATE) ? ACC_PRIVATE : (f.modifiers & MOD_PROTECTED) ? ACC_PROTECTED : ACC_PUBLIC;
            // Static and instance fields are kept apart but share one set of names, so both are
            // searched. Only this class's own fields are compared.
            bool dup = c->statics.count(sym) != 0;
            for (auto &fi : c->ownFields) dup = dup || fi.sym == sym;
            if (dup) error(f.line, "A variable called \"" + f.name + "\" already exists");
            Value v = literalValue(f);
            if (f.modifiers & MOD_STATIC) {
                FeriteVariable *var = varNew(f.name.c_str(), true);
                asValue(var).type = v.type;
                asValue(var).data = v.data;
                asValue(var).aux = nameTag(sym);
                if (f.modifiers & MOD_FINAL) asValue(var).flags |= f.init ? (VF_FINAL | VF_FINALSET) : VF_FINAL;
                c->statics[sym] = {var, acc};
            } else {
                if (f.modifiers & MOD_FINAL) v.flags |= f.init ? (VF_FINAL | VF_FINALSET) : VF_FINAL;
                c->ownFields.push_back({sym, v, acc, c});
            }
            // Inline caches keep the epoch at which they found something, and IC::lookup ignores
            // entries from another one. Code from used files may already have run, so each change
            // to a class has to move the epoch or such code could go on with an outdated entry.
            g_classEpoch++;
            break;
        }
        case ClassItem::Method:
            function(*it.method, ns, c);
            g_classEpoch++;
            break;
        case ClassItem::Directive:
            directives.push_back(&it.directive);
            break;
        }
    }
    for (DirectiveUse *u : directives) runDirective(*u, c, ns);
    // Checked after the directives, so methods they renamed or added count towards the protocol.
    for (const std::string &pname : d.implements) {
        Class *p = lookupClass(pname, s_->main);
        if (!p) errorPlain("Unable to find protocol '" + pname + "' for class " + c->name + ".");
        if (!p->isProtocol) errorPlain(pname + " is not a defined protocol and can not be implemented by " + c->name + ".");
        for (auto &m : p->methods) {
            Func *want = m.second;
            Func *have = findMethod(c, m.first, false);
            std::string problem;
            if (!have) problem = "  The function " + std::string(want->name) + " is not implemented.";
            else {
                bool ok = false;
                // One fitting overload is enough. It needs the same number of parameters, each of
                // the same kind or P_ANY: for a wanted (number, string), (any, string) fits and
                // (string, string) doesn't. The allowance goes one way, so a P_ANY in the protocol
                // is met only by P_ANY.
                for (Func *h = have; h && !ok; h = h->nextOverload()) {
                    if (h->params.size() != want->params.size()) continue;
                    ok = true;
                    for (size_t i = 0; i < h->params.size(); i++)
                        if (h->params[i].kind != want->params[i].kind && h->params[i].kind != P_ANY) ok = false;
                }
                if (!ok) problem = "  The function " + std::string(want->name) + " is not correctly implemented.";
            }
            if (!problem.empty())
                errorPlain("Compile Error: Class " + std::string(c->name) + " does not correctly implement protocol " +
                           pname + "\nError: " + problem);
        }
        c->protocols.push_back(p);
    }
    // The static constructor runs while the file is still compiling, once the class is complete
    // and its protocols are checked. Reopening a class doesn't run it again.
    if (!d.modifies) {
        Func *sctor = methodFor(c, sym::constructor, true, nullptr, 0);
        if (sctor && sctor->proto) {
            Value self = mkClass(c);
            try {
                Value r = callFunction(s_, sctor, self, nullptr, 0, nullptr);
                decref(r);
            } catch (ScriptError &) {
                // compileSource catches only CompileAbort, so a script error is turned into one
                // here; otherwise it would pass straight through.
                throw CompileAbort();
            }
        }
    }
}

// protocolDeclaration -> 'protocol' NAME '{' {modifiers function} '}'
void Compiler::protocol(ProtocolDecl &d, Namespace *ns)
{
    if (nsGet(ns, d.name)) error(d.line, "An item '" + d.name + "' already exists so the protocol can't be created.");
    // A protocol is a class of Obj that cannot be made: it prints as one and
    // answers Obj's static methods.
    Class *c = classNew(s_, d.name, ns, s_->objClass);
    c->isProtocol = true;
    // Only names and parameter kinds are recorded and no body is compiled. klass() compares
    // implementing classes with these entries.
    for (auto &m : d.methods) {
        Func *f = funcNew(s_, m->name, FNC_IS_INTRL);
        f->varargs = m->varargs;
        f->cls = c;
        f->scope = c;
        f->klass = c;
        f->ns = ns;
        for (Param &p : m->params) f->params.push_back({paramKind(p.type), p.byRef});
        c->methods[intern(m->name)] = f;
    }
}

// namespaceDeclaration -> 'namespace' ['modifies'] NAME '{' {namespaceItem} '}'
void Compiler::nspace(NamespaceDecl &d, Namespace *parent)
{
    // An existing namespace is reopened only with "modifies"; without it, or when the name belongs
    // to another kind of item, the declaration is an error. "modifies" on a name not yet used
    // simply creates the namespace.
    NsEntry *e = nsGet(parent, d.name);
    Namespace *ns;
    if (e && e->ns) {
        if (!d.modifies) error(d.line, "A namespace element called '" + d.name + "' already exists.");
        ns = e->ns;
    } else if (e) {
        error(d.line, "A namespace element called '" + d.name + "' already exists.");
    } else {
        ns = nsNew(s_, d.name, parent);
    }
    for (NsItem &it : d.items) {
        switch (it.kind) {
        case NsItem::Var: globalVar(it.var, ns, false); break;
        case NsItem::Function: function(*it.function, ns, nullptr); break;
        case NsItem::Class: klass(*it.klass, ns); break;
        case NsItem::Protocol: protocol(*it.protocol, ns); break;
        case NsItem::Namespace: nspace(*it.ns, ns); break;
        case NsItem::Directive: runDirective(it.directive, nullptr, ns); break;
        }
    }
}

// Makes the script value for one written argument. Numbers become reals, even whole ones, and
// anything that is neither a number nor a boolean is passed as a string.
static Value directiveArg(const DirectiveArg &a)
{
    switch (a.kind) {
    case DirectiveArg::Number: return mkDbl(a.n);
    case DirectiveArg::Bool: return mkBool(a.b);
    default: return mkStr(strFromStd(a.s));
    }
}

// directiveUse -> '[' NAME {[','] argument} ']' ';'
void Compiler::runDirective(DirectiveUse &u, Class *c, Namespace *ns)
{
    // "rename" and "alias" are handled here by changing the tables directly. Other names are
    // looked up as script functions marked as directives and called at once, with the class or
    // namespace the directive stands in as self.
    line_ = u.line;
    if (u.name == "rename" || u.name == "alias") {
        if (u.args.size() != 2) error(u.line, "[" + u.name + "] takes two names");
        const std::string &from = u.args[0].s, &to = u.args[1].s;
        if (c) {
            uint32_t fs = intern(from), ts = intern(to);
            // Both method tables are searched, since the name may stand for a static method, an
            // instance method or both.
            for (auto *table : {&c->methods, &c->smethods}) {
                auto it = table->find(fs);
                if (it == table->end()) continue;
                // Taken before the erase, which makes the iterator invalid. The whole overload
                // chain moves as one, because the table holds only its head.
                Func *f = it->second;
                if (u.name == "rename") {
                    table->erase(it);
                    // Every overload carries its own copy of the name, so each is replaced. With
                    // "alias" this is skipped, and both keys lead to the same chain, whose
                    // functions keep their first name.
                    for (Func *g = f; g; g = g->nextOverload()) { std::free(g->name); g->name = strdup(to.c_str()); }
                }
                (*table)[ts] = f;
            }
            if (u.name == "rename") {
                for (auto &fi : c->ownFields) if (fi.sym == fs) fi.sym = ts;
                auto st = c->statics.find(fs);
                if (st != c->statics.end()) { c->statics[ts] = st->second; c->statics.erase(fs); }
            }
            g_classEpoch++;
        } else {
            auto it = ns->entries.find(from);
            if (it != ns->entries.end() && !ns->entries.count(to)) {
                NsEntry *e = it->second;
                ns->entries.erase(it);
                e->name = to;
                ns->entries[to] = e;
            }
        }
        return;
    }
    if (u.name == "delete") return;
    Func *f = nullptr;
    Value self;
    // In a class the directive is found among the class's methods; elsewhere it is looked up at
    // the top level, even when it is written inside another namespace.
    if (c) {
        f = findMethod(c, intern(u.name), true);
        self = mkClass(c);
    } else {
        NsEntry *e = nsGet(s_->main, u.name);
        if (e) f = e->fn;
        self = mkNs(ns);
    }
    if (!f) error(u.line, "Unable to apply directive " + u.name);
    if (!f->isDirective) {
        warn(s_, "'" + u.name + "' is a function, not a directive");
        return;
    }
    std::vector<Value> args;
    for (auto &a : u.args) args.push_back(directiveArg(a));
    // Chosen by the actual arguments, so a directive can be overloaded like other functions.
    Func *pick = pickOverload(f, args.data(), static_cast<int>(args.size()));
    if (!pick) {
        for (auto &v : args) decref(v);
        error(u.line, "Unable to apply directive " + u.name + ": the arguments do not fit");
    }
    try {
        Value r = callFunction(s_, pick, self, args.data(), static_cast<int>(args.size()), nullptr);
        decref(r);
    } catch (ScriptError &) {
        throw CompileAbort();
    }
}

// program -> {topDeclaration} {localDeclaration ';'} {statement} EOF
void Compiler::program(Program &prog, bool isMain, const std::string &entryName, Func **entry)
{
    // Items are compiled strictly in the order written, so a parent class or hinted class must
    // come before its use. The main body is compiled last, when all of the file's declarations are
    // in place.
    for (TopItem &it : prog.items) {
        line_ = it.line;
        switch (it.kind) {
        case TopItem::Uses: for (auto &n : it.uses) uses(n, it.line); break;
        case TopItem::Global: for (auto &v : it.globals) globalVar(v, s_->main, true); break;
        case TopItem::Function: function(*it.function, s_->main, nullptr); break;
        case TopItem::Class: klass(*it.klass, s_->main); break;
        case TopItem::Protocol: protocol(*it.protocol, s_->main); break;
        case TopItem::Namespace: nspace(*it.ns, s_->main); break;
        }
    }
    FunctionDecl mainDecl;
    mainDecl.name = entryName;
    mainDecl.body = std::move(prog.main);
    // A file of declarations alone still gets an empty body, so there is an entry function for the
    // caller to run.
    if (!mainDecl.body) mainDecl.body.reset(new Block());
    mainDecl.line = mainDecl.body->line;
    // The entry function is not added to any namespace; the caller gets it only through the entry
    // pointer.
    Func *f = funcNew(s_, entryName, FNC_IS_INTRL);
    FuncState tmpl;
    tmpl.isMain = true;
    tmpl.ns = s_->main;
    f->proto = functionBody(mainDecl, tmpl, entryName);
    *entry = f;
    (void)isMain;
}

// Reads and compiles one file. A main file is only compiled here, while a used file also has its
// main body run before this returns, so false can mean a failure to read, compile or run.
bool compileFile(Script *s, const std::string &path, bool isMain)
{
    std::string src, why;
    if (!readSourceFile(path, src, why)) {
        s->errorLog += "Error: " + why + "\n";
        return false;
    }
    Func *entry = nullptr;
    if (!compileSource(s, src, path, true, isMain, &entry)) return false;
    if (isMain) return true;
    try {
        Value r = callFunction(s, entry, mkVoid(), nullptr, 0, nullptr);
        decref(r);
    } catch (ScriptError &) {
        return false;
    }
    return true;
}

bool compileSource(Script *s, const std::string &src, const std::string &file, bool fromFile, bool isMain,
                   Func **entry)
{
    Program prog;
    ParseResult pr = parseProgram(src, file, fromFile, prog);
    // Warnings are kept whether or not the parse succeeded.
    s->warnings += pr.warnings;
    if (!pr.ok) {
        s->errorLog += pr.errors;
        return false;
    }
    Compiler c(s, file);
    // For a used file "lib/a.fe" the name is "entry:lib/a.fe".
    std::string entryName = isMain ? "!__start__" : (file == "eval()" ? "entry:eval()" : "entry:" + file);
    // The end of the road for error() and errorPlain(): the log already has the message, so only
    // the result is left to report. entry is assigned at the end of program(), so after an abort
    // it keeps the caller's value.
    try {
        c.program(prog, isMain, entryName, entry);
    } catch (CompileAbort &) {
        return false;
    }
    return true;
}

}  // namespace fe
