// A console line: source compiled into a script that lives on from line to line.
//
// Each line is the text of a little file of its own, as eval() compiles it, so what it
// declares (functions, classes, namespaces, globals) joins the script. Two changes make a
// run of lines behave as one script typed a line at a time:
//   - the variables its main body declares become the script's globals, with their
//     initialisers turned into assignments, so later lines and functions see them (a
//     main body's locals would be gone with the line); a later line may declare one of
//     them again, which starts it afresh as a declaration run again would;
//   - when the line ends with an expression statement that is not an assignment, its
//     value is the line's result, for the console to show.
// A line typed without its closing ';' is taken as if it had one.
#include "compiler.h"
#include "parser.h"

namespace fe {

static bool parseLine(const std::string &src, const std::string &name, Program &prog, ParseResult &pr)
{
    pr = parseProgram(src, name, false, prog);
    if (pr.ok) return true;
    Program closed;
    ParseResult again = parseProgram(src + "\n;", name, false, closed);
    if (!again.ok) return false;
    prog = std::move(closed);
    pr = again;
    return true;
}

static StmtP assignmentStmt(const std::string &name, ExprP value, int line)
{
    ExprP target(new Expr(ExprKind::Ident, line));
    target->name = name;
    ExprP set(new Expr(ExprKind::Assign, line));
    set->a = std::move(target);
    set->b = std::move(value);
    StmtP st(new Stmt(StmtKind::Expr, line));
    st->expr = std::move(set);
    return st;
}

// Whether the name is a global that an earlier line declared, which this line starts afresh.
static bool declaredBefore(Script *s, const VarDecl &d)
{
    NsEntry *e = s->lineGlobals.count(d.name) ? nsGet(s->main, d.name) : nullptr;
    return e && e->var;
}

// Gives the global the declared type's first value, in place: compiled code that names it
// keeps finding it.
static void declareAgain(Script *s, const VarDecl &d)
{
    Value &slot = asValue(nsGet(s->main, d.name)->var);
    decref(slot);
    Value fresh = defaultFor(static_cast<int>(d.type));
    slot.type = fresh.type;
    slot.data = fresh.data;
    slot.flags = (d.modifiers & MOD_FINAL) ? VF_FINAL : 0;
}

static bool isAssignment(ExprKind k)
{
    return k == ExprKind::Assign || k == ExprKind::PreInc || k == ExprKind::PreDec || k == ExprKind::PostInc ||
           k == ExprKind::PostDec;
}

bool compileLine(Script *s, const std::string &src, const std::string &name, Func **entry)
{
    Program prog;
    ParseResult pr;
    bool parsed = parseLine(src, name, prog, pr);
    s->warnings += pr.warnings;
    if (!parsed) {
        s->errorLog += pr.errors;
        return false;
    }
    std::vector<VarDecl> again;
    if (prog.main) {
        Block &body = *prog.main;
        TopItem globals;
        globals.kind = TopItem::Global;
        globals.line = body.line;
        std::vector<StmtP> inits;
        for (VarDecl &d : body.decls) {
            // A float variable starts as a double, as a local does; a global would be void.
            if (d.type == TypeKw::Float && !d.init) {
                d.init.reset(new Expr(ExprKind::Real, d.line));
                d.init->rval = 0.0;
            }
            if (d.init) inits.push_back(assignmentStmt(d.name, std::move(d.init), d.line));
            if (declaredBefore(s, d)) again.push_back(std::move(d));
            else globals.globals.push_back(std::move(d));
        }
        body.decls.clear();
        if (!globals.globals.empty()) prog.items.push_back(std::move(globals));
        if (!body.stmts.empty() && body.stmts.back()->kind == StmtKind::Expr &&
            !isAssignment(body.stmts.back()->expr->kind))
            body.stmts.back()->kind = StmtKind::Return;
        body.stmts.insert(body.stmts.begin(), std::make_move_iterator(inits.begin()),
                          std::make_move_iterator(inits.end()));
    }
    Compiler c(s, name);
    try {
        c.program(prog, false, "entry:" + name, entry);
    } catch (CompileAbort &) {
        return false;
    }
    for (const VarDecl &d : again) declareAgain(s, d);
    for (const TopItem &it : prog.items)
        if (it.kind == TopItem::Global)
            for (const VarDecl &d : it.globals) s->lineGlobals.insert(d.name);
    return true;
}

}  // namespace fe
