// Expressions. Each leaves exactly one value on the stack. Assignment targets
// are compiled in two steps: the parts that need evaluating (a base object, the
// indexes) go on the stack first, then a chain of reference instructions that
// runs no script code names the place, so nothing can move it before the store.
#include "compiler.h"

namespace fe {

// Turns expression trees into stack code depth first: operands are emitted before the instruction
// that consumes them. Names are settled while compiling, as a local slot, then a captured
// variable, then a global found by name at run time, and loadName, storeName and refName must
// agree on that order. Direct locals and simple members get short forms, while other assignment
// targets go through lvalueParts and lvalueChain. The shared line_ is set again after operands
// because nested expr() calls change it, and the next instruction should carry its own line.
static Op binaryOp(const std::string &op)
{
    static const std::unordered_map<std::string, Op> ops = {
        {"+", OP_ADD}, {"-", OP_SUB}, {"*", OP_MUL}, {"/", OP_DIV}, {"%", OP_MOD},
        {"&", OP_BAND}, {"|", OP_BOR}, {"^", OP_BXOR}, {"<<", OP_SHL}, {">>", OP_SHR},
        {"==", OP_EQ}, {"!=", OP_NE}, {"<", OP_LT}, {"<=", OP_LE}, {">", OP_GT}, {">=", OP_GE},
    };
    // OP_NOP stands for "no such operator"; callers test for it and report the error with their
    // own line.
    auto it = ops.find(op);
    return it == ops.end() ? OP_NOP : it->second;
}

void Compiler::loadName(const std::string &name, int line)
{
    if (name == "null") { emit(OP_NULL); return; }
    if (name == "nowt") { emit(OP_VOID); return; }
    int slot = findLocal(fs_, name);
    if (slot >= 0) {
        emit(indirect(slot) ? OP_CELL : OP_LOCAL, 0, slot);
        return;
    }
    int up = findUpval(fs_, name);
    if (up >= 0) {
        emit(fs_->upvals[up].second.copied ? OP_CAPTURED : OP_UPVAL, 0, up);
        return;
    }
    emit(OP_GLOBAL, 0, 0, ic(name));
}

void Compiler::storeName(const std::string &name, int line)
{
    int slot = findLocal(fs_, name);
    if (slot >= 0) {
        wrote(slot);
        emit(indirect(slot) ? OP_SETCELL : OP_SETLOCAL, 0, slot);
        return;
    }
    int up = findUpval(fs_, name);
    if (up >= 0) {
        wroteUpval(up);
        emit(OP_SETUPVAL, 0, up);
        return;
    }
    emit(OP_SETGLOBAL, 0, 0, ic(name));
}

// A reference may be stored through, so it counts as a change.
void Compiler::refName(const std::string &name, int line)
{
    int slot = findLocal(fs_, name);
    if (slot >= 0) {
        wrote(slot);
        emit(indirect(slot) ? OP_REFCELL : OP_REFLOCAL, 0, slot);
        return;
    }
    int up = findUpval(fs_, name);
    if (up >= 0) {
        wroteUpval(up);
        emit(OP_REFUPVAL, 0, up);
        return;
    }
    emit(OP_REFGLOBAL, 0, 0, ic(name));
}

// The words null and nowt arrive as identifiers but have no variable behind them, so no reference
// to them can be made.
bool Compiler::isSimpleVar(Expr &e)
{
    return e.kind == ExprKind::Ident && e.name != "null" && e.name != "nowt";
}

// An argument: an expression that names storage goes as a reference to it, so
// that a by-reference parameter aliases it and a native can change the array
// stored there.
void Compiler::arg(Expr &e, bool isReceiver)
{
    if (isSimpleVar(e)) { refName(e.name, e.line); return; }
    // A literal goes as a reference to the constant itself, so a by-reference
    // parameter given one cannot be assigned (a by-value one gets a copy).
    if (!isReceiver) {
        Value lit;
        switch (e.kind) {
        case ExprKind::Int: lit = mkInt(static_cast<long>(e.ival)); break;
        case ExprKind::Real: lit = mkDbl(e.rval); break;
        case ExprKind::Str: lit = mkStr(literal(e.sval)); break;
        case ExprKind::Bool: lit = mkBool(e.ival != 0); break;
        case ExprKind::Ident: lit = e.name == "null" ? mkNull() : mkVoid(); break;
        default: lit.type = T_REF; break;
        }
        if (lit.type != T_REF) {
            lit.flags = VF_LOCKED;
            emit(OP_REFCONST, 0, 0, constant(lit));
            return;
        }
    }
    if (namesStorage(e)) place(e, isReceiver);
    else expr(e);
}

// A variable, a member of any value, or an element of storage: what an
// argument can refer to. An element of a temporary (`f()[0]`) is a value.
bool Compiler::namesStorage(Expr &e)
{
    switch (e.kind) {
    case ExprKind::Ident: return isSimpleVar(e);
    case ExprKind::SelfMember: return true;
    case ExprKind::Member: return e.a->kind != ExprKind::Super;
    case ExprKind::Index: return namesStorage(*e.a);
    default: return false;
    }
}

// Whether the reference `place` gives for e may be an element reference, which
// a reference to storage within it must keep in a slot of this frame: anything
// but a plain local or a global, whose references always name the variable.
bool Compiler::mayNameElement(Expr &e)
{
    if (e.kind == ExprKind::SelfMember) return false;
    if (e.kind != ExprKind::Ident) return true;
    int slot = findLocal(fs_, e.name);
    return slot >= 0 ? indirect(slot) : findUpval(fs_, e.name) >= 0;
}

// A reference to the storage e names (namesStorage), left on the stack; with
// objectItself an object found there goes as the object (a receiver, or the
// base of a member). The base is named first and the index evaluated after it:
// the base's reference stays valid whatever the index's code does, since
// element references are looked up at each use.
void Compiler::place(Expr &e, bool objectItself)
{
    switch (e.kind) {
    case ExprKind::Ident:
        refName(e.name, e.line);
        return;
    case ExprKind::SelfMember:
        emit(OP_SELF);
        line_ = e.line;
        emit(OP_MEMBERARG, 1, 0, ic(e.name));
        return;
    case ExprKind::Member: {
        Expr &base = *e.a;
        int spill = 0;
        if (namesStorage(base)) {
            place(base, true);
            if (mayNameElement(base)) spill = spillSlot() + 1;
        } else {
            expr(base);
        }
        line_ = e.line;
        emit(OP_MEMBERARG, base.kind == ExprKind::Self ? 1 : 0, spill, ic(e.name));
        return;
    }
    case ExprKind::Index: {
        Expr &base = *e.a;
        int spill = mayNameElement(base) ? spillSlot() + 1 : 0;
        if (isSimpleVar(base)) {
            // [index][base]: a variable's reference needs nothing evaluated.
            expr(*e.b);
            emit(OP_TOKEY);
            refName(base.name, e.line);
            line_ = e.line;
            emit(OP_ELEMREF, objectItself ? 1 : 0, spill);
            return;
        }
        place(base, false);
        expr(*e.b);
        emit(OP_TOKEY);
        line_ = e.line;
        emit(OP_ELEMREF, (objectItself ? 1 : 0) | 2, spill);
        return;
    }
    default:
        expr(e);
        return;
    }
}

// A slot of this frame for a reference an argument's reference is followed
// from. It is needed until the call the argument is for has returned: calls
// free theirs (spillsUsed) once made, so a function needs as many as its calls
// nest.
int Compiler::spillSlot()
{
    if (fs_->spillsUsed == fs_->spills.size()) {
        int slot = fs_->p->nlocals++;
        if (slot > 60000) error(line_, "Too many local variables in one function");
        fs_->p->localNames.push_back(intern(""));   // no name: left out of backtraces
        fs_->spills.push_back(slot);
    }
    return fs_->spills[fs_->spillsUsed++];
}

// The block is either written in place (e.fn) or an expression that yields one (e.c); call() makes
// sure that one of them is there.
void Compiler::blockArg(Expr &e)
{
    if (e.fn) closure(*e.fn, e.line);
    else expr(*e.c);
}

// call -> (NAME | primary '.' NAME | 'self' | 'super') arguments [usingClause]
//   arguments [block] [receiver] CALL | METHOD | SUPERMETHOD | SELFCTOR | SUPERCTOR
void Compiler::call(Expr &e)
{
    if (e.args.size() > 255) error(e.line, "Too many arguments in a call");
    size_t spills = fs_->spillsUsed;
    for (auto &a : e.args) arg(*a);
    bool hasBlock = e.fn || e.c;
    if (hasBlock) blockArg(e);
    int argc = static_cast<int>(e.args.size());
    switch (e.kind) {
    case ExprKind::Call:
        line_ = e.line;
        emit(OP_CALL, argc, hasBlock, ic(e.name));
        break;
    case ExprKind::MethodCall:
        if (e.a->kind == ExprKind::Super) {
            emit(OP_SELF);
            line_ = e.line;
            emit(OP_SUPERMETHOD, argc, hasBlock, ic(e.name));
        } else {
            // By reference where possible: `a.push(v)` is Array.push(a, v) on the variable itself.
            arg(*e.a, true);
            line_ = e.line;
            emit(OP_METHOD, argc, (hasBlock ? 1 : 0) | (e.a->kind == ExprKind::Self ? 2 : 0), ic(e.name));
        }
        break;
    case ExprKind::SuperCall:
        line_ = e.line;
        emit(OP_SUPERCTOR, argc, hasBlock);
        break;
    case ExprKind::SelfCall:
        line_ = e.line;
        emit(OP_SELFCTOR, argc, hasBlock);
        break;
    default:
        break;
    }
    fs_->spillsUsed = spills;
}

// Emits the evaluated parts of an assignment target (its base value when that
// is not a variable, and its indexes) and records the chain of steps.
int Compiler::lvalueParts(Expr &e, std::vector<ChainStep> &steps)
{
    // Counts the values left on the stack, and its value at each push becomes the number of that
    // step. lvalueChain() works out stack depths from these numbers, so each push needs exactly
    // one numbered step.
    int ndyn = 0;
    std::vector<Expr *> path;
    Expr *cur = &e;
    while (true) {
        // Collected from the outside in: a.b[i] gives the index, then the member b, then a. The
        // steps are recorded from the far end, so they run from the root to the place.
        path.push_back(cur);
        if (cur->kind == ExprKind::Member || cur->kind == ExprKind::Index ||
            cur->kind == ExprKind::Append) {
            cur = cur->a.get();
            continue;
        }
        break;
    }
    // path: leaf ... root
    Expr *root = path.back();
    if (isSimpleVar(*root)) {
        steps.push_back({ChainStep::Name, root->name, 0, root->line});
    } else if (root->kind == ExprKind::SelfMember) {
        emit(OP_SELF);
        steps.push_back({ChainStep::Dyn, "", ndyn++, root->line});
        steps.push_back({ChainStep::Member, root->name, 0, root->line, true});
    } else if (root->kind == ExprKind::Super && path.size() > 1 && path[path.size() - 2]->kind == ExprKind::Member) {
        // `super.x` as a target: self, with the member looked up one level up.
        emit(OP_SELF);
        steps.push_back({ChainStep::Dyn, "", ndyn++, root->line});
        Expr *m = path[path.size() - 2];
        steps.push_back({ChainStep::Member, m->name, 0, m->line, false, true});
        // Drops the super node so that the loop below, which skips the last node of the path,
        // skips the member just recorded instead of adding it twice.
        path.pop_back();
    } else {
        expr(*root);
        steps.push_back({ChainStep::Dyn, "", ndyn++, root->line});
    }
    // The test decrements i before the body runs, so the walk begins just after the root, and
    // indexes are evaluated from left to right.
    for (size_t i = path.size() - 1; i-- > 0;) {
        Expr *p = path[i];
        if (p->kind == ExprKind::Member) {
            steps.push_back({ChainStep::Member, p->name, 0, p->line, p->a->kind == ExprKind::Self});
        } else if (p->kind == ExprKind::Index) {
            expr(*p->b);
            // The conversion to a key is done now, so that the later chain of references has
            // nothing left to evaluate.
            emit(OP_TOKEY);
            steps.push_back({ChainStep::Index, "", ndyn++, p->line});
        } else {
            steps.push_back({ChainStep::Append, "", 0, p->line});
        }
    }
    return ndyn;
}

// Finds the values of lvalueParts() by depth from the top, counting from 1; extra is how many
// values lie above them. For f()[i][j] = v, ndyn is 3 and extra is 1, so the base is at 1 + 3 - 0
// = 4, under v, j and i. Index steps add 1 for the reference already on top: i is at 1 + 1 + 3 - 1
// = 4.
void Compiler::lvalueChain(const std::vector<ChainStep> &steps, int ndyn, int extra)
{
    for (const ChainStep &st : steps) {
        line_ = st.line;
        switch (st.kind) {
        case ChainStep::Name: refName(st.name, st.line); break;
        case ChainStep::Dyn: emit(OP_REFDYN, 0, 0, extra + ndyn - st.dyn); break;
        case ChainStep::Member: emit(OP_REFMEMBER, st.viaSuper ? 2 : st.viaSelf ? 1 : 0, 0, ic(st.name)); break;
        case ChainStep::Index: emit(OP_REFINDEX, 0, 0, 1 + extra + ndyn - st.dyn); break;
        case ChainStep::Append: emit(OP_REFAPPEND); break;
        }
    }
}

// assignment -> chain ('=' | OP '=') expr
//   the general way: target's parts [chain DEREF] expr [OP] chain STORE
void Compiler::assignment(Expr &e)
{
    Expr &target = *e.a;
    Op op = e.op.empty() ? OP_NOP : binaryOp(e.op);
    if (!e.op.empty() && op == OP_NOP) error(e.line, "Unknown assignment operator " + e.op + "=");
    if (target.kind == ExprKind::Ident) {
        int slot = findLocal(fs_, target.name);
        if (op != OP_NOP && slot >= 0 && !indirect(slot)) {
            wrote(slot);
            expr(*e.b);
            line_ = e.line;
            emit(OP_LOCALOP, op, slot);
            return;
        }
        if (op != OP_NOP) loadName(target.name, target.line);
        expr(*e.b);
        line_ = e.line;
        if (op != OP_NOP) emit(op);
        storeName(target.name, e.line);
        return;
    }
    // `.x = v`, `o.x = v` and their compound forms: the base is a variable or
    // self, so it can simply be evaluated again for the store.
    bool selfBase = target.kind == ExprKind::SelfMember ||
                    (target.kind == ExprKind::Member && target.a->kind == ExprKind::Self);
    if (selfBase || (target.kind == ExprKind::Member && isSimpleVar(*target.a))) {
        if (op != OP_NOP) expr(target);
        expr(*e.b);
        line_ = e.line;
        if (op != OP_NOP) emit(op);
        if (selfBase) emit(OP_SELF);
        else refName(target.a->name, target.line);
        line_ = e.line;
        emit(OP_STOREMEMBER, selfBase ? 1 : 0, 0, ic(target.name));
        return;
    }
    // `a[i] = v` for local a and plain local i; a may be a cell or a by-reference
    // parameter (a: 1), whose array is the one the reference names.
    if (op == OP_NOP && target.kind == ExprKind::Index && isSimpleVar(*target.a) && isSimpleVar(*target.b)) {
        int as = findLocal(fs_, target.a->name), is = findLocal(fs_, target.b->name);
        if (as >= 0 && is >= 0 && !indirect(is)) {
            wrote(as);
            expr(*e.b);
            line_ = e.line;
            emit(OP_SETINDEXLL, indirect(as) ? 1 : 0, as, is);
            return;
        }
    }
    // `a[k] = v` for a plain local a and an integer literal k.
    if (op == OP_NOP && target.kind == ExprKind::Index && isSimpleVar(*target.a) && target.b->kind == ExprKind::Int &&
        target.b->ival >= 0 && target.b->ival <= INT32_MAX) {
        int as = findLocal(fs_, target.a->name);
        if (as >= 0 && !indirect(as)) {
            wrote(as);
            expr(*e.b);
            line_ = e.line;
            emit(OP_SETINDEXLI, 0, as, static_cast<int>(target.b->ival));
            return;
        }
    }
    // `.name[i] = v` and `x.name[i] = v` for a plain local x: the index (made a
    // key) and the value are evaluated as the general chain has them, and one
    // instruction names the field and stores into its element. In `.name[i] op= v`
    // another reads the element first, as the chain's DEREF does.
    if (target.kind == ExprKind::Index) {
        Expr &field = *target.a;
        bool viaSelf = field.kind == ExprKind::SelfMember ||
                       (field.kind == ExprKind::Member && field.a->kind == ExprKind::Self);
        int slot = field.kind == ExprKind::Member && isSimpleVar(*field.a) ? findLocal(fs_, field.a->name) : -1;
        if (viaSelf || (slot >= 0 && !indirect(slot))) {
            if (slot >= 0) wrote(slot);
            int via = viaSelf ? 1 : 0, holder = viaSelf ? 0 : slot + 1;
            expr(*target.b);
            emit(OP_TOKEY);
            if (op != OP_NOP) {
                line_ = target.line;
                emit(OP_FIELDELEMENT, via, holder, ic(field.name));
            }
            expr(*e.b);
            line_ = e.line;
            if (op != OP_NOP) emit(op);
            emit(OP_SETFIELDINDEX, via, holder, ic(field.name));
            return;
        }
    }
    if (op == OP_NOP && target.kind == ExprKind::Append && isSimpleVar(*target.a)) {
        int as = findLocal(fs_, target.a->name);
        if (as >= 0 && !indirect(as)) {
            wrote(as);
            expr(*e.b);
            line_ = e.line;
            emit(OP_APPENDLOCAL, 0, as);
            return;
        }
    }
    if (target.kind == ExprKind::Append && op != OP_NOP)
        error(e.line, "Can't use a compound assignment to append to an array");
    std::vector<ChainStep> steps;
    int ndyn = lvalueParts(target, steps);
    if (op != OP_NOP) {
        lvalueChain(steps, ndyn, 0);
        emit(OP_DEREF);
        expr(*e.b);
        line_ = e.line;
        emit(op);
    } else {
        expr(*e.b);
    }
    lvalueChain(steps, ndyn, 1);
    line_ = e.line;
    emit(OP_STORE, 0, ndyn);
}

// incdec -> ('++' | '--') chain | chain ('++' | '--')
//   INCLOCAL | INCUPVAL, or the target's parts, its chain and PREINC..POSTDEC
void Compiler::incdec(Expr &e)
{
    Expr &target = *e.a;
    int kind = e.kind == ExprKind::PreInc ? 0 : e.kind == ExprKind::PreDec ? 1
             : e.kind == ExprKind::PostInc ? 2 : 3;
    if (isSimpleVar(target)) {
        int slot = findLocal(fs_, target.name);
        if (slot >= 0 && !indirect(slot)) {
            wrote(slot);
            line_ = e.line;
            emit(OP_INCLOCAL, kind, slot);
            return;
        }
        int up = slot < 0 ? findUpval(fs_, target.name) : -1;
        if (up >= 0) {
            wroteUpval(up);
            line_ = e.line;
            emit(OP_INCUPVAL, kind, up);
            return;
        }
    }
    std::vector<ChainStep> steps;
    int ndyn = lvalueParts(target, steps);
    lvalueChain(steps, ndyn, 0);
    static const Op ops[] = {OP_PREINC, OP_PREDEC, OP_POSTINC, OP_POSTDEC};
    line_ = e.line;
    emit(ops[kind], 0, ndyn);
}

// expr -> literal | NAME | 'self' | 'super' | '.' NAME | chain | call | 'new' classExpr arguments
//       | '[' items ']' | unary | binary | assignment | incdec | '(' expr '?' expr ':' expr ')'
//       | 'closure' ... | 'arguments' '(' ')' | 'recipient' '(' ')' | 'deliver' arguments
//       | ('eval' | 'include') '(' expr ')'
//   each leaves its one value on the stack
void Compiler::expr(Expr &e)
{
    line_ = e.line;
    switch (e.kind) {
    case ExprKind::Int:
        if (e.ival >= INT32_MIN && e.ival <= INT32_MAX) emit(OP_INT, 0, 0, static_cast<int32_t>(e.ival));
        else emit(OP_CONST, 0, 0, constant(mkInt(static_cast<long>(e.ival))));
        break;
    case ExprKind::Real: emit(OP_CONST, 0, 0, constant(mkDbl(e.rval))); break;
    case ExprKind::Str: emit(OP_CONST, 0, 0, strConstant(e.sval)); break;
    case ExprKind::Bool: emit(e.ival ? OP_TRUE : OP_FALSE); break;
    case ExprKind::Ident: loadName(e.name, e.line); break;
    case ExprKind::Self: emit(OP_SELF); break;
    case ExprKind::Super: emit(OP_SUPER); break;
    case ExprKind::SelfMember:
        emit(OP_SELF);
        line_ = e.line;
        emit(OP_MEMBER, 1, 0, ic(e.name));
        break;
    case ExprKind::Member:
        if (e.a->kind == ExprKind::Super) {
            emit(OP_SELF);
            line_ = e.line;
            emit(OP_SUPERMEMBER, 0, 0, ic(e.name));
            break;
        }
        expr(*e.a);
        line_ = e.line;
        emit(OP_MEMBER, e.a->kind == ExprKind::Self ? 1 : 0, 0, ic(e.name));
        break;
    case ExprKind::Index:
        expr(*e.a);
        expr(*e.b);
        line_ = e.line;
        emit(OP_INDEX);
        break;
    case ExprKind::Append:
        error(e.line, "An empty index [] can only be assigned to");
    case ExprKind::Slice: {
        expr(*e.a);
        int flags = 0;
        if (e.b) expr(*e.b); else flags |= 1;
        if (e.c) expr(*e.c); else flags |= 2;
        line_ = e.line;
        emit(OP_SLICE, flags);
        break;
    }
    case ExprKind::Call:
    case ExprKind::MethodCall:
    case ExprKind::SuperCall:
    case ExprKind::SelfCall:
        call(e);
        break;
    case ExprKind::New: {
        if (e.args.size() > 255) error(e.line, "Too many arguments in a call");
        size_t spills = fs_->spillsUsed;
        for (auto &a : e.args) arg(*a);
        expr(*e.a);
        line_ = e.line;
        emit(OP_NEW, static_cast<int>(e.args.size()), 0, ic("constructor"));
        fs_->spillsUsed = spills;
        break;
    }
    case ExprKind::ArrayLit:
        emit(OP_ARRAY, 0, 0, static_cast<int32_t>(e.items.size()));
        for (auto &it : e.items) {
            if (it.key) {
                expr(*it.key);
                expr(*it.value);
                line_ = it.value->line;
                emit(OP_ARRAYKEY);
            } else {
                expr(*it.value);
                line_ = it.value->line;
                emit(OP_ARRAYADD);
            }
        }
        break;
    case ExprKind::Unary:
        // A negative number literal is loaded as itself, as NEG would make it.
        if (e.op == "-" && e.a->kind == ExprKind::Int && -e.a->ival >= INT32_MIN) {
            emit(OP_INT, 0, 0, static_cast<int32_t>(-e.a->ival));
            break;
        }
        if (e.op == "-" && e.a->kind == ExprKind::Real) {
            emit(OP_CONST, 0, 0, constant(mkDbl(0.0 - e.a->rval)));
            break;
        }
        expr(*e.a);
        line_ = e.line;
        emit(e.op == "-" ? OP_NEG : e.op == "+" ? OP_POS : OP_NOT);
        break;
    case ExprKind::Binary: {
        Op op = binaryOp(e.op);
        if (op == OP_NOP) error(e.line, "Unknown operator " + e.op);
        expr(*e.a);
        expr(*e.b);
        line_ = e.line;
        emit(op);
        break;
    }
    case ExprKind::And:
    case ExprKind::Or: {
        expr(*e.a);
        size_t j = emit(e.kind == ExprKind::And ? OP_ANDJ : OP_ORJ);
        expr(*e.b);
        patch(j);
        break;
    }
    case ExprKind::Assign: assignment(e); break;
    case ExprKind::PreInc:
    case ExprKind::PreDec:
    case ExprKind::PostInc:
    case ExprKind::PostDec:
        incdec(e);
        break;
    case ExprKind::Ternary: {
        expr(*e.a);
        size_t jf = emit(OP_JFALSE);
        expr(*e.b);
        size_t jend = emit(OP_JMP);
        patch(jf);
        expr(*e.c);
        patch(jend);
        break;
    }
    case ExprKind::Isa:
        expr(*e.a);
        emit(OP_ISA, static_cast<int>(e.typeKw));
        break;
    case ExprKind::InstanceOf:
        expr(*e.a);
        expr(*e.b);
        line_ = e.line;
        emit(OP_INSTANCEOF);
        break;
    case ExprKind::Closure: closure(*e.fn, e.line); break;
    case ExprKind::Arguments: emit(OP_ARGUMENTS); break;
    case ExprKind::Recipient: emit(OP_RECIPIENT); break;
    case ExprKind::Deliver: {
        if (e.args.size() > 255) error(e.line, "Too many arguments in a call");
        size_t spills = fs_->spillsUsed;
        for (auto &a : e.args) arg(*a);
        line_ = e.line;
        emit(OP_DELIVER, static_cast<int>(e.args.size()));
        fs_->spillsUsed = spills;
        break;
    }
    case ExprKind::Eval:
        expr(*e.a);
        line_ = e.line;
        emit(OP_EVAL);
        break;
    case ExprKind::Include:
        expr(*e.a);
        line_ = e.line;
        emit(OP_INCLUDE);
        break;
    }
}

}  // namespace fe
