// Statements and blocks.
#include <algorithm>
#include <iterator>

#include "compiler.h"

namespace fe {

// The initial value a declaration of the type gives when it needs nothing
// made (no string or array of its own); void otherwise.
static Value plainInitial(TypeKw t)
{
    switch (t) {
    case TypeKw::Number: case TypeKw::Float: case TypeKw::Boolean: case TypeKw::Object: case TypeKw::Void:
        return defaultFor(static_cast<int>(t));
    default: return mkTyped(T_REF);
    }
}

// localDeclaration -> ['final'] TYPE NAME ['=' expr] {',' NAME ['=' expr]}
//   each: RESET (or nothing: the call's entry sets it up), then expr SETLOCAL POP
void Compiler::decls(std::vector<VarDecl> &ds)
{
    for (VarDecl &d : ds) {
        hintedClasses(d.hintClasses, d.line, fs_->ns);
        int slot = declareLocal(d.name, d.line);
        wrote(slot);
        line_ = d.line;
        bool isFinal = (d.modifiers & MOD_FINAL) != 0;
        uint32_t tag = nameTag(intern(d.name));
        // A declaration at the top of the body runs once a call, first: the
        // call's entry can set its local up instead, unless it is a constant,
        // a cell, or its value is made afresh.
        Value initial = plainInitial(d.type);
        if (fs_->scopes.size() == 1 && !isFinal && !indirect(slot) && initial.type != T_REF) {
            initial.aux = tag;
            fs_->entryValues.push_back({slot, initial});
        } else {
            emit(indirect(slot) ? OP_RESETCELL : OP_RESET, static_cast<int>(d.type), slot,
                 static_cast<int>(tag << 1) | (isFinal ? 1 : 0));
        }
        if (d.init) {
            expr(*d.init);
            line_ = d.line;
            emit(indirect(slot) ? OP_SETCELL : OP_SETLOCAL, 0, slot);
            emit(OP_POP);
        }
    }
}

// block -> '{' {localDeclaration ';'} {statement} '}'
void Compiler::block(Block &b, bool newScope)
{
    if (newScope) fs_->scopes.emplace_back();
    decls(b.decls);
    for (auto &st : b.stmts) stmt(*st);
    if (newScope) fs_->scopes.pop_back();
}

// A branch's condition, leaving in `jumps` the jumps to patch to where it is
// false. Each side of `a && b` and `a || b` branches by itself, and `!a`
// branches the other way, so no boolean is made in between and each
// comparison can fuse with its jump.
static bool isNot(const Expr &e) { return e.kind == ExprKind::Unary && e.op != "-" && e.op != "+"; }
static bool isComparison(const Expr &e)
{
    static const char *const ops[] = {"==", "!=", "<", "<=", ">", ">="};
    return e.kind == ExprKind::Binary && std::find(std::begin(ops), std::end(ops), e.op) != std::end(ops);
}

void Compiler::branchIfFalse(Expr &cond, std::vector<size_t> &jumps)
{
    if (cond.kind == ExprKind::And) {
        branchIfFalse(*cond.a, jumps);
        branchIfFalse(*cond.b, jumps);
        return;
    }
    if (cond.kind == ExprKind::Or) {
        std::vector<size_t> taken;
        branchIfTrue(*cond.a, taken);
        branchIfFalse(*cond.b, jumps);
        for (size_t j : taken) patch(j);
        return;
    }
    if (isNot(cond)) {
        branchIfTrue(*cond.a, jumps);
        return;
    }
    expr(cond);
    jumps.push_back(emit(OP_JFALSE));
}

// The same, leaving the jumps to patch to where the condition is true.
void Compiler::branchIfTrue(Expr &cond, std::vector<size_t> &jumps)
{
    if (cond.kind == ExprKind::Or) {
        branchIfTrue(*cond.a, jumps);
        branchIfTrue(*cond.b, jumps);
        return;
    }
    if (cond.kind == ExprKind::And) {
        std::vector<size_t> untaken;
        branchIfFalse(*cond.a, untaken);
        branchIfTrue(*cond.b, jumps);
        for (size_t j : untaken) patch(j);
        return;
    }
    if (isNot(cond)) {
        branchIfFalse(*cond.a, jumps);
        return;
    }
    if (isComparison(cond)) {
        // Branching when false fuses with the comparison (peephole.cpp), so the
        // way taken when it is true is the jump after it.
        std::vector<size_t> untaken;
        branchIfFalse(cond, untaken);
        jumps.push_back(emit(OP_JMP));
        for (size_t j : untaken) patch(j);
        return;
    }
    expr(cond);
    jumps.push_back(emit(OP_JTRUE));
}

void Compiler::breakOrContinue(Stmt &st, bool isBreak)
{
    // `continue` skips switches and binds to the innermost loop, except that a
    // switch itself restarts on `continue`, as the language has always done.
    if (fs_->loops.empty()) {
        warn(s_, std::string("Trying to use ") + (isBreak ? "break" : "continue") +
                     " in non-looping block. (ignoring)");
        return;
    }
    LoopCtx &loop = fs_->loops.back();
    // Closes the monitors opened since the loop began: entered at depth 1 and left at depth 3, it
    // emits two. The compile-time depth is not lowered, because the code after this statement is
    // still inside them.
    for (int i = loop.monitorDepth; i < fs_->monitorDepth; i++) emit(OP_UNMONITOR);
    line_ = st.line;
    if (isBreak) {
        loop.breaks.push_back(emit(OP_JMP));
    } else if (loop.isSwitch) {
        // The switch keeps its subject on the stack, and restarting evaluates it anew, so the old
        // one must go first.
        emit(OP_POP);
        loop.continues.push_back(emit(OP_JMP));
    } else if (loop.continueTarget >= 0) {
        emit(OP_JMP, 0, 0, static_cast<int>(loop.continueTarget));
    } else {
        // In a for loop the step comes after the body, so its position is not known yet and the
        // jump is patched later.
        loop.continues.push_back(emit(OP_JMP));
    }
}

void Compiler::stmt(Stmt &st)
{
    line_ = st.line;
    switch (st.kind) {
    // statement -> expr ';'                         expr POP
    case StmtKind::Expr:
        expr(*st.expr);
        emit(OP_POP);
        break;
    case StmtKind::Block:
        block(*st.block);
        break;
    case StmtKind::Empty:
        break;
    // statement -> 'if' '(' cond ')' then ['else' otherwise]
    //   cond JFALSE(else) then [JMP(end) else: otherwise] end:
    case StmtKind::If: {
        std::vector<size_t> jf;
        branchIfFalse(*st.expr, jf);
        stmt(*st.then);
        if (st.otherwise) {
            size_t jend = emit(OP_JMP);
            for (size_t j : jf) patch(j);
            stmt(*st.otherwise);
            patch(jend);
        } else {
            for (size_t j : jf) patch(j);
        }
        break;
    }
    // statement -> 'while' '(' cond ')' body     top: cond JFALSE(end) body JMP(top) end:
    case StmtKind::While: {
        size_t top = here();
        std::vector<size_t> jf;
        branchIfFalse(*st.expr, jf);
        fs_->loops.push_back({false, fs_->monitorDepth, {}, {}, static_cast<long>(top)});
        stmt(*st.then);
        emit(OP_JMP, 0, 0, static_cast<int>(top));
        for (size_t j : jf) patch(j);
        for (size_t b : fs_->loops.back().breaks) patch(b);
        fs_->loops.pop_back();
        break;
    }
    // statement -> 'do' body 'while' '(' cond ')' ';'     top: body cond JTRUE(top)
    case StmtKind::DoWhile: {
        size_t top = here();
        fs_->loops.push_back({false, fs_->monitorDepth, {}, {}, static_cast<long>(top)});
        stmt(*st.then);
        expr(*st.expr);
        line_ = st.line;
        emit(OP_JTRUE, 0, 0, static_cast<int>(top));
        for (size_t b : fs_->loops.back().breaks) patch(b);
        fs_->loops.pop_back();
        break;
    }
    // statement -> 'for' '(' [init] ';' [cond] ';' [step] ')' body
    //   init POP top: cond JFALSE(end) body continues: step POP JMP(top) end:
    case StmtKind::For: {
        fs_->scopes.emplace_back();
        decls(st.forDecls);
        if (st.forInit) { expr(*st.forInit); emit(OP_POP); }
        size_t top = here();
        std::vector<size_t> jf;
        if (st.expr) branchIfFalse(*st.expr, jf);
        fs_->loops.push_back({false, fs_->monitorDepth, {}, {}, -1});
        stmt(*st.then);
        for (size_t c : fs_->loops.back().continues) patch(c);
        if (st.forStep) { expr(*st.forStep); emit(OP_POP); }
        emit(OP_JMP, 0, 0, static_cast<int>(top));
        for (size_t j : jf) patch(j);
        for (size_t b : fs_->loops.back().breaks) patch(b);
        fs_->loops.pop_back();
        fs_->scopes.pop_back();
        break;
    }
    // statement -> 'switch' '(' v ')' '{' {'case' x ':' {statement}} ['default' ':' {statement}] '}'
    //   v {x CASEEQ JTRUE(its body)} JMP(default or end) bodies... end: POP v
    case StmtKind::Switch: {
        size_t top = here();
        expr(*st.expr);
        std::vector<size_t> toBody;
        for (auto &c : st.cases) {
            if (!c.value) { toBody.push_back(0); continue; }
            expr(*c.value);
            line_ = c.line;
            emit(OP_CASEEQ);
            toBody.push_back(emit(OP_JTRUE));
        }
        size_t noMatch = emit(OP_JMP);
        fs_->loops.push_back({true, fs_->monitorDepth, {}, {}, -1});
        bool hasDefault = false;
        for (size_t i = 0; i < st.cases.size(); i++) {
            if (st.cases[i].value) patch(toBody[i]);
            else { patch(noMatch); hasDefault = true; }
            for (auto &b : st.cases[i].body) stmt(*b);
        }
        if (!hasDefault) patch(noMatch);
        for (size_t b : fs_->loops.back().breaks) patch(b);
        for (size_t c : fs_->loops.back().continues) fs_->p->code[c].c = static_cast<int32_t>(top);
        fs_->loops.pop_back();
        emit(OP_POP);
        break;
    }
    // statement -> 'monitor' block 'handle' ['(' NAME ')'] handler ['else' otherwise]
    //   MONITOR(handler) block UNMONITOR [otherwise] JMP(end) handler: [HANDLEVAR NAME] handler end:
    case StmtKind::Monitor: {
        size_t mon = emit(OP_MONITOR);
        fs_->monitorDepth++;
        block(*st.block);
        fs_->monitorDepth--;
        emit(OP_UNMONITOR);
        if (st.otherwise) stmt(*st.otherwise);
        size_t jend = emit(OP_JMP);
        patch(mon);
        fs_->scopes.emplace_back();
        if (!st.handleName.empty()) {
            int slot = declareLocal(st.handleName, st.line);
            wrote(slot);
            line_ = st.handler->line;
            emit(OP_HANDLEVAR, indirect(slot) ? 1 : 0, slot, static_cast<int>(nameTag(intern(st.handleName))));
        }
        block(*st.handler);
        fs_->scopes.pop_back();
        patch(jend);
        break;
    }
    // statement -> 'return' [expr] ';'           expr RETURN | RETVOID
    case StmtKind::Return:
        if (st.expr) {
            expr(*st.expr);
            line_ = st.line;
            emit(OP_RETURN);
        } else {
            emit(OP_RETVOID);
        }
        break;
    case StmtKind::Break: breakOrContinue(st, true); break;
    case StmtKind::Continue: breakOrContinue(st, false); break;
    // statement -> 'raise' expr ';'              expr RAISE
    case StmtKind::Raise:
        expr(*st.expr);
        line_ = st.line;
        emit(OP_RAISE);
        break;
    }
}

}  // namespace fe
