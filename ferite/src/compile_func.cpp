// Function bodies, closures and the resolution of local names. Every
// declaration gets a slot of its own, so whether a slot is captured by a
// closure is a property of the slot; a body is compiled again when a closure
// turns out to capture a slot already compiled as a plain local.
#include "compiler.h"

namespace fe {

// Code and lines grow together, so lines[i] holds the source line of code[i]; anything that
// inserts or removes instructions must keep the two in step. Operand a is narrowed to 8 bits and b
// to 16, while c carries jump targets and table indexes. The returned index is what patch() needs
// to fill in a forward jump.
size_t Compiler::emit(Op op, int a, int b, int c)
{
    Ins ins;
    ins.op = op;
    ins.a = static_cast<uint8_t>(a);
    ins.b = static_cast<uint16_t>(b);
    ins.c = c;
    fs_->p->code.push_back(ins);
    fs_->p->lines.push_back(line_);
    return fs_->p->code.size() - 1;
}

int Compiler::constant(const Value &v)
{
    fs_->p->consts.push_back(v);
    return static_cast<int>(fs_->p->consts.size() - 1);
}

int Compiler::strConstant(const std::string &str)
{
    return constant(mkStr(literal(str)));
}

// The script's one string for a literal's text, with a reference for the caller.
Str *Compiler::literal(const std::string &text)
{
    Str *&kept = s_->literals[text];
    if (!kept) kept = strFromStd(text);
    kept->refcount++;
    return kept;
}

// Adds a new entry even when the name already has one, so two uses of one name in a function get
// separate entries.
int Compiler::ic(const std::string &name)
{
    IC c;
    c.name = name;
    c.sym = intern(name);
    fs_->p->ics.push_back(c);
    return static_cast<int>(fs_->p->ics.size() - 1);
}

// Slot numbers are not reused when a scope ends: nlocals only grows, and localNames grows with it
// so that localNames[slot] is the slot's name. Only the innermost scope is checked for a
// duplicate, so a nested block may shadow an outer variable.
int Compiler::declareLocal(const std::string &name, int line)
{
    auto &scope = fs_->scopes.back();
    if (scope.count(name)) {
        line_ = line;
        error(line, "A variable called \"" + name + "\" already exists within the same scope");
    }
    int slot = fs_->p->nlocals++;
    // Slots are stored in 16-bit fields, both in an instruction's b and in Capture::index, so the
    // count has to stop short of 65536.
    if (slot > 60000) error(line, "Too many local variables in one function");
    fs_->p->localNames.push_back(intern(name));
    scope[name] = slot;
    return slot;
}

// Searches from the innermost scope outwards so that a shadowing declaration wins, and returns -1
// when the function has no such local.
int Compiler::findLocal(FuncState *fs, const std::string &name)
{
    for (size_t i = fs->scopes.size(); i-- > 0;) {
        auto it = fs->scopes[i].find(name);
        if (it != fs->scopes[i].end()) return it->second;
    }
    return -1;
}

// A name not local to a closure body that an enclosing function declares is
// captured from it: the enclosing slot becomes a cell shared by both, unless
// it is a parameter nothing changes, which the closure copies.
int Compiler::findUpval(FuncState *fs, const std::string &name)
{
    if (!fs->isClosure || !fs->parent) return -1;
    for (size_t i = 0; i < fs->upvals.size(); i++)
        if (fs->upvals[i].first == name) return static_cast<int>(i);
    FuncState *parent = fs->parent;
    Capture cap;
    int slot = findLocal(parent, name);
    if (slot >= 0) {
        if (!parent->cells.count(slot) && !parent->refSlots.count(slot)) {
            parent->cells.insert(slot);
            parent->needsRecompile = true;
        }
        cap.fromLocal = true;
        cap.copied = copiedIn(parent, slot);
        cap.index = static_cast<uint16_t>(slot);
    } else {
        int up = findUpval(parent, name);
        if (up < 0) return -1;
        cap.fromLocal = false;
        cap.copied = parent->upvals[up].second.copied;
        cap.index = static_cast<uint16_t>(up);
    }
    fs->upvals.push_back({name, cap});
    return static_cast<int>(fs->upvals.size() - 1);
}

bool Compiler::copiedIn(const FuncState *fs, int slot)
{
    return fs->writesKnown && slot < fs->p->nparams && fs->cells.count(slot) && !fs->refSlots.count(slot) &&
           !fs->knownWritten.count(slot);
}

// function -> ... parameters [':' returnType] (block | ';' | statement)
//   the parameters are the first locals, the body's code follows
void Compiler::compileInto(FunctionDecl &d, FuncState &fs)
{
    fs.scopes.emplace_back();
    for (Param &p : d.params) {
        hintedClasses(p.hintClasses, p.line, fs.ns);
        if (fs.scopes.back().count(p.name))
            error(p.line, "A parameter called \"" + p.name + "\" already exists");
        if (p.byRef) fs.refSlots.insert(fs.p->nlocals);
        else if ((paramKind(p.type) == P_ANY || paramKind(p.type) == P_OBJECT) && fs.p->nlocals < 32)
            fs.p->objectParams |= 1u << fs.p->nlocals;
        fs.scopes.back()[p.name] = fs.p->nlocals++;
        fs.p->localNames.push_back(intern(p.name));
    }
    fs.p->nparams = static_cast<int>(d.params.size());
    if (d.body) {
        // Parameters and the body's top-level locals share one scope.
        block(*d.body, false);
        line_ = d.body->endLine ? d.body->endLine : d.line;
    }
    emit(OP_RETVOID);
    fs.p->localInit.assign(fs.p->nlocals - fs.p->nparams, mkVoid());
    for (auto &e : fs.entryValues) fs.p->localInit[e.first - fs.p->nparams] = e.second;
    for (int slot : fs.cells)
        if (!fs.refSlots.count(slot) && !copiedIn(&fs, slot)) fs.p->cellSlots.push_back(static_cast<uint16_t>(slot));
    for (auto &u : fs.upvals) fs.p->captures.push_back(u.second);
}

Proto *Compiler::functionBody(FunctionDecl &d, FuncState &tmpl, const std::string &name)
{
    std::set<int> cells, written;
    for (int attempt = 0;; attempt++) {
        FuncState fs;
        fs.parent = tmpl.parent;
        fs.cls = tmpl.cls;
        fs.ns = tmpl.ns;
        fs.isStatic = tmpl.isStatic;
        fs.isMain = tmpl.isMain;
        fs.isClosure = tmpl.isClosure;
        fs.cells = cells;
        fs.knownWritten = written;
        fs.writesKnown = attempt > 0;
        fs.p = new Proto;
        fs.p->name = name;
        fs.p->mainBody = tmpl.isMain;
        fs.p->file = file_;
        s_->protos.push_back(fs.p);
        FuncState *saved = fs_;
        int savedLine = line_;
        fs_ = &fs;
        line_ = d.line;
        try {
            compileInto(d, fs);
        } catch (...) {
            fs_ = saved;
            throw;
        }
        fs_ = saved;
        line_ = savedLine;
        if (!fs.needsRecompile || attempt > 64) {
            optimize(fs.p);
            tmpl.upvalsWritten = fs.upvalsWritten;
            return fs.p;
        }
        cells = fs.cells;
        written = fs.written;
    }
}

// closure -> 'closure' [parameters] block | 'using' [parameters] block
//   CLOSURE child, the captured variables made into cells or copied as it is made
void Compiler::closure(FunctionDecl &fn, int line)
{
    FuncState tmpl;
    tmpl.parent = fs_;
    tmpl.cls = fs_->cls;
    tmpl.ns = fs_->ns;
    tmpl.isStatic = fs_->isStatic;
    tmpl.isClosure = true;
    Proto *p = functionBody(fn, tmpl, "invoke");
    for (int up : tmpl.upvalsWritten) {
        const Capture &cap = p->captures[up];
        if (cap.fromLocal) wrote(cap.index);
        else wroteUpval(cap.index);
    }
    // The closure's captures may have marked slots of this function as cells;
    // functionBody of the enclosing function notices and compiles it again.
    // Each closure has a class of its own, in no namespace, named as the class of all closures.
    Class *c = classNew(s_, "Closure", nullptr, s_->closureClass);
    c->isClosure = true;
    Func *f = funcNew(s_, "invoke", FNC_IS_INTRL);
    f->arg_count = static_cast<int>(fn.params.size());
    f->klass = c;
    f->varargs = fn.varargs;
    f->proto = p;
    f->cls = c;
    f->scope = fs_->cls;
    f->ns = fs_->ns;
    for (Param &pa : fn.params) f->params.push_back({paramKind(pa.type), pa.byRef});
    c->methods[intern("invoke")] = f;
    p->closureFunc = f;
    p->closureClass = c;
    fs_->p->children.push_back(p);
    line_ = line;
    emit(OP_CLOSURE, 0, 0, static_cast<int>(fs_->p->children.size() - 1));
}

// Types without a case give P_ANY, which compileInto treats like P_OBJECT when it sets
// objectParams.
ParamKind paramKind(TypeKw t)
{
    switch (t) {
    case TypeKw::Number: return P_NUMBER;
    case TypeKw::String: return P_STRING;
    case TypeKw::Array: return P_ARRAY;
    case TypeKw::Object: return P_OBJECT;
    case TypeKw::Boolean: return P_BOOL;
    default: return P_ANY;
    }
}

const char *typeKwName(TypeKw t)
{
    switch (t) {
    case TypeKw::Number: return "number";
    case TypeKw::Float: return "number";
    case TypeKw::String: return "string";
    case TypeKw::Boolean: return "boolean";
    case TypeKw::Array: return "array";
    case TypeKw::Object: return "object";
    case TypeKw::Class: return "class";
    case TypeKw::Namespace: return "namespace";
    default: return "void";
    }
}

}  // namespace fe
