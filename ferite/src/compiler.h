// The compiler turns syntax trees into Protos and fills the script's
// namespaces and classes as it meets declarations.
#pragma once
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include "ast.h"
#include "code.h"
#include "script.h"

namespace fe {

// Raised inside the compiler to abandon the file; the message is already logged.
struct CompileAbort {};

struct LoopCtx {
    bool isSwitch;
    int monitorDepth;                 // monitors open when the loop started
    std::vector<size_t> breaks;
    std::vector<size_t> continues;
    long continueTarget = -1;         // known when the loop head precedes the body
};

// One step of an assignment target: the variable or evaluated value it starts
// from, then members, indexes and appends.
struct ChainStep {
    enum Kind { Name, Dyn, Member, Index, Append } kind;
    std::string name;
    int dyn = 0;
    int line = 0;
    bool viaSelf = false;   // a member reached through self: private members allowed
    bool viaSuper = false;  // a member reached through super: searched one level up
};

struct FuncState {
    Proto *p = nullptr;
    FuncState *parent = nullptr;
    Class *cls = nullptr;             // methods: declaring class
    Namespace *ns = nullptr;          // the namespace the function lives in
    bool isStatic = false;
    bool isMain = false;              // a main body: self is void
    bool isClosure = false;
    std::vector<std::unordered_map<std::string, int>> scopes;
    std::set<int> cells;              // slots known to be captured
    std::set<int> refSlots;           // by-reference parameters: may hold a reference
    bool needsRecompile = false;
    // Slots this body, or a closure in it, may change after entry, and the
    // upvalues it may change. A compilation knows the previous one's
    // (writesKnown): a captured parameter none of them changes is copied into
    // the closures that capture it, with no cell.
    std::set<int> written, knownWritten, upvalsWritten;
    bool writesKnown = false;
    std::vector<std::pair<std::string, Capture>> upvals;
    std::vector<LoopCtx> loops;
    int monitorDepth = 0;
    // Top-level declarations the call's entry sets up (Proto::localInit), by slot.
    std::vector<std::pair<int, Value>> entryValues;
    // Slots for the references arguments' references are followed from (Compiler::spillSlot).
    std::vector<int> spills;
    size_t spillsUsed = 0;
};

class Compiler {
public:
    Compiler(Script *s, const std::string &file) : s_(s), file_(file) {}

    void program(Program &prog, bool isMain, const std::string &entryName, Func **entry);

private:
    // declarations (compile_decl.cpp)
    void uses(const std::string &name, int line);
    void globalVar(VarDecl &d, Namespace *ns, bool isGlobal);
    Func *function(FunctionDecl &d, Namespace *ns, Class *cls);
    Func *makeFunc(FunctionDecl &d, Namespace *ns, Class *cls);
    void addToNamespace(Namespace *ns, Func *f, int line);
    void addToClass(Class *c, Func *f, int line);
    void klass(ClassDecl &d, Namespace *ns);
    void protocol(ProtocolDecl &d, Namespace *ns);
    void nspace(NamespaceDecl &d, Namespace *parent);
    void runDirective(DirectiveUse &u, Class *c, Namespace *ns);
    Value literalValue(VarDecl &d);
    Class *lookupClass(const std::string &dotted, Namespace *from);
    void hintedClasses(const std::vector<std::string> &names, int line, Namespace *from);

    // functions (compile_func.cpp)
    Proto *functionBody(FunctionDecl &d, FuncState &proto, const std::string &name);
    void compileInto(FunctionDecl &d, FuncState &fs);

    // statements (compile_stmt.cpp)
    void block(Block &b, bool newScope = true);
    void decls(std::vector<VarDecl> &ds);
    void stmt(Stmt &st);
    void breakOrContinue(Stmt &st, bool isBreak);
    void branchIfFalse(Expr &cond, std::vector<size_t> &jumps);
    void branchIfTrue(Expr &cond, std::vector<size_t> &jumps);

    // expressions (compile_expr.cpp)
    void expr(Expr &e);
    void arg(Expr &e, bool isReceiver = false);
    bool namesStorage(Expr &e);
    bool mayNameElement(Expr &e);
    void place(Expr &e, bool objectItself);
    int spillSlot();
    void call(Expr &e);
    void blockArg(Expr &e);
    void closure(FunctionDecl &fn, int line);
    void assignment(Expr &e);
    void incdec(Expr &e);
    bool isSimpleVar(Expr &e);
    int lvalueParts(Expr &e, std::vector<ChainStep> &steps);
    void lvalueChain(const std::vector<ChainStep> &steps, int ndyn, int extra);
    void loadName(const std::string &name, int line);
    void storeName(const std::string &name, int line);
    void refName(const std::string &name, int line);

    // names
    int declareLocal(const std::string &name, int line);
    int findLocal(FuncState *fs, const std::string &name);
    int findUpval(FuncState *fs, const std::string &name);
    static bool copiedIn(const FuncState *fs, int slot);
    bool indirect(int slot) const
    {
        return (fs_->cells.count(slot) && !copiedIn(fs_, slot)) || fs_->refSlots.count(slot);
    }
    void wrote(int slot) { fs_->written.insert(slot); }
    void wroteUpval(int up) { fs_->upvalsWritten.insert(up); }

    // emitting
    size_t emit(Op op, int a = 0, int b = 0, int c = 0);
    void patch(size_t at) { fs_->p->code[at].c = static_cast<int32_t>(fs_->p->code.size()); }
    int constant(const Value &v);
    int strConstant(const std::string &s);
    Str *literal(const std::string &text);
    int ic(const std::string &name);
    size_t here() const { return fs_->p->code.size(); }

    [[noreturn]] void error(int line, const std::string &detail);
    [[noreturn]] void errorPlain(const std::string &msg);

    Script *s_;
    std::string file_;
    FuncState *fs_ = nullptr;
    int line_ = 0;
};

ParamKind paramKind(TypeKw t);
const char *typeKwName(TypeKw t);

}  // namespace fe
