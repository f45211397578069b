// The syntax tree the parser hands to the compiler. Nodes own their children
// through unique_ptr; every node keeps the line it started on for error reports.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace fe {

// Declared types. Float is kept apart from Number because a float local starts as
// a double, while everywhere else the keyword behaves as void.
enum class TypeKw { Void, Number, Float, String, Boolean, Array, Object, Class, Namespace };

enum Modifier : unsigned {
    MOD_FINAL = 1, MOD_STATIC = 2, MOD_ATOMIC = 4, MOD_NATIVE = 8,
    MOD_PRIVATE = 16, MOD_PROTECTED = 32, MOD_PUBLIC = 64,
};

struct Expr;
struct Stmt;
struct Block;
using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;
using BlockP = std::unique_ptr<Block>;

struct Param {
    TypeKw type = TypeKw::Void;
    bool byRef = false;
    std::string name;
    int line = 0;
    std::vector<std::string> hintClasses;   // classes its type hint names (`object<Game.Sprite>`)
};

// A closure or `using` block, and also the body of every function.
struct FunctionDecl;

enum class ExprKind {
    Int,          // ival
    Real,         // rval
    Str,          // sval (raw bytes, escapes already applied)
    Bool,         // ival 0/1
    Ident,        // name
    Self,         // self
    Super,        // super
    SelfMember,   // .name               -> name
    Member,       // a.name              -> a, name
    Index,        // a[b]                -> a, b
    Append,       // a[]  (only as an assignment target) -> a
    Slice,        // a[b..c]             -> a, b (may be null), c (may be null)
    Call,         // name(args)          -> name, args, block
    MethodCall,   // a.name(args)        -> a, name, args, block  (a may be a SelfMember-less base;
                  //                        `.m(args)` is MethodCall with a = Self)
    SuperCall,    // super(args)         -> args, block
    SelfCall,     // self(args)          -> args, block
    New,          // new a(args)         -> a (class expression), args
    ArrayLit,     // [ e, k => v ]       -> items (key may be null)
    Unary,        // op in {'-', '+', '!'}  -> a
    Binary,       // op token text in `op`: + - * / % & | ^ << >> == != < <= > >=  -> a, b
    And,          // a && b
    Or,           // a || b
    Assign,       // a op= b; op is "" for plain '=' or the operator ("+", "<<", ...)
    PreInc, PreDec, PostInc, PostDec,   // -> a
    Ternary,      // (a ? b : c)
    Isa,          // a isa type          -> a, typeKw
    InstanceOf,   // a instanceof Name   -> a, b (the class expression: Ident/Member chain)
    Closure,      // closure (params) { body } -> fn
    Arguments,    // arguments()
    Recipient,    // recipient()
    Deliver,      // deliver(args)
    Eval,         // eval(a)
    Include,      // include(a)
};

struct ArrayItem {
    ExprP key;    // null when the element has no `=>`
    ExprP value;
};

struct Expr {
    ExprKind kind;
    int line = 0;
    long long ival = 0;
    double rval = 0;
    std::string sval;
    std::string name;
    std::string op;
    TypeKw typeKw = TypeKw::Void;
    ExprP a, b, c;
    std::vector<ExprP> args;
    std::vector<ArrayItem> items;
    std::unique_ptr<FunctionDecl> fn;     // Closure, and the `using` block of calls
    explicit Expr(ExprKind k, int l) : kind(k), line(l) {}
};

struct VarDecl {
    TypeKw type = TypeKw::Void;
    unsigned modifiers = 0;
    std::string name;
    ExprP init;           // locals: any expression; fields/globals: a literal (Int/Real/Str/Bool,
                          // Int/Real possibly wrapped in Unary '-' or '+')
    int line = 0;
    std::vector<std::string> hintClasses;   // as for Param
};

enum class StmtKind {
    Expr, Block, If, While, DoWhile, For, Switch, Monitor, Return, Break, Continue, Raise, Empty,
};

struct SwitchCase {
    ExprP value;          // null for `default`
    std::vector<StmtP> body;
    int line = 0;
};

struct Block {
    std::vector<VarDecl> decls;
    std::vector<StmtP> stmts;
    int line = 0;
    int endLine = 0;
};

struct Stmt {
    StmtKind kind;
    int line = 0;
    ExprP expr;                  // Expr, If/While/DoWhile condition, Switch value, Return (may be null), Raise
    BlockP block;                // Block, Monitor body
    StmtP then, otherwise;       // If; While/DoWhile/For body in `then`; Monitor `else` in `otherwise`
    std::vector<VarDecl> forDecls;  // For: declaration form of the init clause
    ExprP forInit, forStep;      // For: expression form of the init clause, and the step
    std::vector<SwitchCase> cases;
    std::string handleName;      // Monitor: handle (name), empty if none
    BlockP handler;              // Monitor
    explicit Stmt(StmtKind k, int l) : kind(k), line(l) {}
};

// `[name arg ...];` inside a class or namespace body.
struct DirectiveArg {
    enum Kind { String, Number, Bool } kind = String;
    std::string s;
    double n = 0;
    bool b = false;
};
struct DirectiveUse {
    std::string name;
    std::vector<DirectiveArg> args;
    int line = 0;
};

struct FunctionDecl {
    std::string name;            // "constructor"/"destructor" for those; "" for closures
    unsigned modifiers = 0;
    bool isDirective = false;
    std::vector<Param> params;
    bool varargs = false;
    BlockP body;                 // null for an empty-statement body (`function f();`)
    int line = 0;
    int endLine = 0;
};

struct ClassDecl;
struct NamespaceDecl;

struct ProtocolDecl {
    std::string name;
    std::vector<std::unique_ptr<FunctionDecl>> methods;
    int line = 0;
};

// Members in source order, so that directives and declarations apply in the order written.
struct ClassItem {
    enum Kind { Field, Method, Directive } kind;
    VarDecl field;
    std::unique_ptr<FunctionDecl> method;
    DirectiveUse directive;
};

struct ClassDecl {
    std::string name;            // for `modifies`, the (possibly dotted) target
    bool modifies = false;
    bool isAbstract = false;
    bool isFinal = false;
    std::string parent;          // dotted, empty if none
    std::vector<std::string> implements;
    std::vector<ClassItem> items;
    int line = 0;
    int endLine = 0;
};

struct NsItem {
    enum Kind { Var, Function, Class, Protocol, Namespace, Directive } kind;
    VarDecl var;
    std::unique_ptr<FunctionDecl> function;
    std::unique_ptr<ClassDecl> klass;
    std::unique_ptr<ProtocolDecl> protocol;
    std::unique_ptr<NamespaceDecl> ns;
    DirectiveUse directive;
};

struct NamespaceDecl {
    std::string name;
    bool modifies = false;
    std::vector<NsItem> items;
    int line = 0;
    int endLine = 0;
};

// Top-level declarations in source order; `uses` runs as it is met.
struct TopItem {
    enum Kind { Uses, Global, Function, Class, Protocol, Namespace } kind;
    std::vector<std::string> uses;
    std::vector<VarDecl> globals;
    std::unique_ptr<FunctionDecl> function;
    std::unique_ptr<ClassDecl> klass;
    std::unique_ptr<ProtocolDecl> protocol;
    std::unique_ptr<NamespaceDecl> ns;
    int line = 0;
};

struct Program {
    std::vector<TopItem> items;
    BlockP main;                 // the main body
};

}  // namespace fe
