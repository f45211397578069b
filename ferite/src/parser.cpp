// Recursive-descent parser over the token list from lexer.cpp. It stops at the first
// error. Recursion is bounded (kMaxDepth) and so is the height of expression trees
// (kMaxHeight), so that hostile input cannot overflow the stack here or in the stages
// that walk the tree after us.
//
// Each grammar rule's production is written above its function: {x} is any number of x,
// [x] an optional x, quoted words and signs the tokens themselves, NAME, INT, REAL and
// STRING the lexer's identifiers and literals, TYPE a type keyword.
#include "parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "lexer.h"

namespace fe {
namespace {

// Turns script source into a Program tree. parseProgram runs the lexer, then a Parser moves one
// cursor over the tokens, taking top-level declarations first and the rest as the main block.
// Methods choose a rule by the current token, consume what belongs to it and return the node.
// Expressions descend from expr through binary, unary and postfix to chain and primary, with a Cat
// value coming back to say what may follow. Errors are thrown as Failure from any depth and become
// text in parseProgram, which then drops the partial tree.
const int kMaxDepth = 256;
// Separate from the depth limit because loops build tall trees without recursion: in 1 + 1 + 1 +
// ... each operator adds a level while the parser stays at the same depth.
const int kMaxHeight = 2048;
const size_t kMaxParams = 31;
const size_t kMaxDirectiveArgs = 127;

// Thrown by the Parser's error methods and caught in parseProgram, where semantic selects between
// the two message layouts.
struct Failure {
    int line;
    std::string message;
    bool semantic;  // a compile error rather than a syntax error
};

// What may follow an expression in a postfix chain.
enum class Cat {
    Assignable,  // names, self, super, .name and chains on them: anything may follow
    Literal,     // `.name` makes it assignable, `.name(args)` a plain value
    Value,       // calls, (expr), array literals: only `.name` and `.name(args)`
    Closed,      // new, closure, recipient(), x++, calls with a block: nothing
};

// Types a variable can be declared with, also the ones `isa` accepts. `class` and `namespace` are
// left out and come in through isParamType, for parameters, hints and return types.
bool isVarType(Tok k) {
    switch (k) {
    case Tok::Number: case Tok::Integer: case Tok::Float: case Tok::String:
    case Tok::Boolean: case Tok::Array: case Tok::Object: case Tok::Void:
        return true;
    default:
        return false;
    }
}
bool isParamType(Tok k) { return isVarType(k) || k == Tok::Class || k == Tok::Namespace; }
// Tells blockBody and forStatement that a declaration starts here, so `final` counts although the
// type is still to come.
bool isDeclStart(Tok k) { return k == Tok::Final || isVarType(k); }
bool isFunctionStart(Tok k) {
    return k == Tok::Function || k == Tok::Directive || k == Tok::Constructor ||
           k == Tok::Destructor;
}
// `atomic` and `native` are listed although unsupported, so that the lookahead passes over them
// and modifiers() can report them by name.
bool isModifierToken(Tok k) {
    switch (k) {
    case Tok::Final: case Tok::Static: case Tok::Atomic: case Tok::Native:
    case Tok::Private: case Tok::Protected: case Tok::Public:
        return true;
    default:
        return false;
    }
}

// Callers test the token with isVarType or isParamType first, so the default stands for `void`
// alone. `number` and `integer` give the same type.
TypeKw typeOf(Tok k) {
    switch (k) {
    case Tok::Number: case Tok::Integer: return TypeKw::Number;
    case Tok::Float: return TypeKw::Float;
    case Tok::String: return TypeKw::String;
    case Tok::Boolean: return TypeKw::Boolean;
    case Tok::Array: return TypeKw::Array;
    case Tok::Object: return TypeKw::Object;
    case Tok::Class: return TypeKw::Class;
    case Tok::Namespace: return TypeKw::Namespace;
    default: return TypeKw::Void;
    }
}

// A higher level binds tighter, and 0 marks a token that ends the operand loop in binary().
// Comparisons stand above the bit operators, so a & b == c groups as a & (b == c).
int binaryLevel(Tok k) {
    switch (k) {
    case Tok::OrOr: return 1;
    case Tok::AndAnd: return 2;
    case Tok::Pipe: return 3;
    case Tok::Amp: return 4;
    case Tok::Caret: return 5;
    case Tok::Eq: case Tok::Ne: case Tok::Lt: case Tok::Le: case Tok::Gt: case Tok::Ge:
        return 6;
    case Tok::Isa: case Tok::Instanceof: return 7;
    case Tok::Shl: case Tok::Shr: return 8;
    case Tok::Plus: case Tok::Minus: return 9;
    case Tok::Star: case Tok::Slash: case Tok::Percent: return 10;
    default: return 0;
    }
}

// The logical operators, `isa` and `instanceof` get node kinds of their own in binary() and don't
// come here, which leaves `%` for the default.
const char *binaryOpText(Tok k) {
    switch (k) {
    case Tok::Pipe: return "|";
    case Tok::Amp: return "&";
    case Tok::Caret: return "^";
    case Tok::Eq: return "==";
    case Tok::Ne: return "!=";
    case Tok::Lt: return "<";
    case Tok::Le: return "<=";
    case Tok::Gt: return ">";
    case Tok::Ge: return ">=";
    case Tok::Shl: return "<<";
    case Tok::Shr: return ">>";
    case Tok::Plus: return "+";
    case Tok::Minus: return "-";
    case Tok::Star: return "*";
    case Tok::Slash: return "/";
    default: return "%";
    }
}

// The operator of a compound assignment, "" for plain '='; null if not an assignment.
const char *assignOpText(Tok k) {
    switch (k) {
    case Tok::Assign: return "";
    case Tok::PlusAssign: return "+";
    case Tok::MinusAssign: return "-";
    case Tok::StarAssign: return "*";
    case Tok::SlashAssign: return "/";
    case Tok::ShlAssign: return "<<";
    case Tok::ShrAssign: return ">>";
    case Tok::AndAssign: return "&";
    case Tok::OrAssign: return "|";
    case Tok::XorAssign: return "^";
    default: return nullptr;
    }
}

// Expects a single bit. modifiers() keeps to this, since it lets at most one access bit into its
// set.
const char *modifierName(unsigned bit) {
    switch (bit) {
    case MOD_FINAL: return "final";
    case MOD_STATIC: return "static";
    case MOD_PRIVATE: return "private";
    case MOD_PROTECTED: return "protected";
    default: return "public";
    }
}

// Heights of the taller expression nodes, keyed by address: open addressing, since a
// node-based map costs more than the rest of the parse.
class HeightTable {
public:
    // The size must stay a power of two, because size - 1 serves as the mask that wraps an index
    // around. grow() keeps this by doubling.
    HeightTable() : slots_(1024) {}

    // Returns 0 for a node that was not recorded. The probe ends because insert() keeps at least
    // half of the slots empty.
    int find(const Expr *e) const {
        for (size_t i = slot(e);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].first == e) return slots_[i].second;
            if (!slots_[i].first) return 0;
        }
    }

    void insert(const Expr *e, int h) {
        // Grows before the new entry would fill more than half of the table: with 1024 slots, the
        // insertion that would make 513 entries doubles it.
        if (2 * (used_ + 1) > slots_.size()) grow();
        size_t i = slot(e);
        while (slots_[i].first && slots_[i].first != e) i = (i + 1) & (slots_.size() - 1);
        // Counted only for a free slot; inserting a known address replaces its height.
        if (!slots_[i].first) ++used_;
        slots_[i] = {e, h};
    }

private:
    std::vector<std::pair<const Expr *, int>> slots_;
    size_t used_ = 0;

    // Node addresses are aligned and close together, so their low bits say little. The
    // multiplication spreads them, and the index is taken from bit 32 upwards.
    size_t slot(const Expr *e) const {
        uint64_t k = reinterpret_cast<uintptr_t>(e) * 0x9E3779B97F4A7C15ull;
        return (k >> 32) & (slots_.size() - 1);
    }
    // Positions depend on the table size, so the entries are inserted afresh into the larger
    // table. The nested insert calls can't grow it again, as it is then about a quarter full.
    void grow() {
        std::vector<std::pair<const Expr *, int>> old(slots_.size() * 2);
        old.swap(slots_);
        // Reset because insert() counts the entries again.
        used_ = 0;
        for (const auto &s : old)
            if (s.first) insert(s.first, s.second);
    }
};

// Holds the parsing state for one program: the cursor, the nesting depth and the recorded heights.
// Tokens, file name and warnings are references and must outlive the object. The token list keeps
// its size, so a Token reference taken before advance() remains valid, but hint() may change a
// token's kind. The list may not be empty, since the current token is read without a check.
class Parser {
public:
    Parser(std::vector<Token> &tokens, const std::string &file, std::string &warnings)
        : t_(tokens), file_(file), warnings_(warnings) {}

    // program -> {topDeclaration} blockBody EOF
    void program(Program &out) {
        // topDeclaration returns false without consuming anything at the first token that starts
        // no declaration. From there on all is main body, so a function declared after a statement
        // is a syntax error.
        while (topDeclaration(out)) {
        }
        out.main = std::make_unique<Block>();
        out.main->line = cur().line;
        blockBody(*out.main, Tok::Eof);
        out.main->endLine = cur().line;
    }

private:
    std::vector<Token> &t_;
    const std::string &file_;
    std::string &warnings_;
    // Index of the current token, meaning the next one not yet consumed.
    size_t i_ = 0;
    // Line of the token consumed last, which gives functions their endLine once the body has been
    // read.
    int prevLine_ = 1;
    // Number of Nest guards now alive.
    int depth_ = 0;
    HeightTable heights_;

    // ---- token access ----

    const Token &cur() const { return t_[i_]; }
    Tok kind() const { return t_[i_].kind; }
    bool at(Tok k) const { return t_[i_].kind == k; }
    void advance() {
        prevLine_ = t_[i_].line;
        // The cursor stops at the last token, so reading the current one stays in range however
        // often this is called.
        if (i_ + 1 < t_.size()) ++i_;
    }
    // Consumes the token only on a match, which lets callers use it as the test for optional
    // parts.
    bool accept(Tok k) {
        if (!at(k)) return false;
        advance();
        return true;
    }
    void expect(Tok k, const char *expecting) {
        // On failure nothing is consumed, so the message describes the token that did not fit.
        if (accept(k)) return;
        // A missing ';' belongs to what comes before it, which may end lines above the token met.
        if (k == Tok::Semi && i_ > 0 && cur().kind != Tok::Error) unexpected(expecting, t_[i_ - 1].line);
        unexpected(expecting);
    }
    std::string ident(const char *expecting) {
        if (!at(Tok::Ident)) unexpected(expecting);
        // Copied before the cursor moves on, since advance() changes what cur() refers to.
        std::string name = cur().text;
        advance();
        return name;
    }
    // Joins the path into one string, so the tokens a . b . c come back as "a.b.c".
    std::string dottedName(const char *expecting) {
        std::string name = ident(expecting);
        while (accept(Tok::Dot)) name += "." + ident("member name");
        return name;
    }

    // ---- errors ----

    // Reported at the token met, or at `line` when given.
    [[noreturn]] void unexpected(const std::string &expecting, int line = 0) {
        const Token &tk = cur();
        // The lexer's own failures arrive as a token with the message in its text. That message
        // wins over whatever the parser was expecting here.
        if (tk.kind == Tok::Error) throw Failure{tk.line, tk.text, false};
        std::string m = "unexpected " + describeToken(tk);
        if (!expecting.empty()) m += ", expecting " + expecting;
        throw Failure{line ? line : tk.line, m, false};
    }
    [[noreturn]] void syntax(int line, std::string message) {
        throw Failure{line, std::move(message), false};
    }
    // For input that has the right shape but breaks a rule of the language; it is reported as a
    // compile error.
    [[noreturn]] void semantic(int line, std::string message) {
        throw Failure{line, std::move(message), true};
    }
    // The feature text brings its own verb, so "'native' functions are" reads on into "not
    // supported by this engine".
    [[noreturn]] void unsupported(const Token &tk, const char *feature) {
        semantic(tk.line, std::string(feature) + " not supported by this engine");
    }

    // Counts one level of recursion for as long as it is in scope. Each cycle of parse methods has
    // to pass through one of these: expr, statement, prefix operators, using clauses, hints and
    // namespaces do. A new recursive rule that avoids them needs its own.
    struct Nest {
        Parser &p;
        explicit Nest(Parser &parser) : p(parser) {
            if (++p.depth_ > kMaxDepth) {
                // A constructor that throws gets no destructor call, so the count is taken back by
                // hand.
                --p.depth_;
                p.syntax(p.cur().line, "program nested too deeply");
            }
        }
        ~Nest() { --p.depth_; }
    };

    // ---- expression nodes ----

    static ExprP node(ExprKind k, int line) { return std::make_unique<Expr>(k, line); }

    // Only nodes of height 3 or more are recorded: a node without children is 1 and an
    // unrecorded one with children is 2. This keeps the table small and lookups rare.
    int height(const Expr *e) const {
        if (!e) return 0;
        // A closure counts as a leaf here too, because its body hangs on fn and not on a child
        // expression.
        if (!e->a && !e->b && !e->c && e->args.empty() && e->items.empty()) return 1;
        int h = heights_.find(e);
        return h ? h : 2;
    }
    // Closes a node: call it once all children are attached, as the height is worked out from them
    // now and later additions would go uncounted. Nodes without children may skip it.
    ExprP seal(ExprP e) {
        int h = std::max({height(e->a.get()), height(e->b.get()), height(e->c.get())});
        // Arguments and array items count like the fixed children, so a node is one taller than
        // its tallest part.
        for (const ExprP &arg : e->args) h = std::max(h, height(arg.get()));
        for (const ArrayItem &item : e->items)
            h = std::max({h, height(item.key.get()), height(item.value.get())});
        ++h;
        if (h > kMaxHeight) syntax(e->line, "expression nested too deeply");
        // Heights 1 and 2 are left out because height() can tell them apart by looking at the
        // node.
        if (h > 2) heights_.insert(e.get(), h);
        return e;
    }

    // literal -> INT | REAL | STRING | 'true' | 'false'
    ExprP literal() {
        const Token &tk = cur();
        ExprP e;
        switch (tk.kind) {
        case Tok::Int: e = node(ExprKind::Int, tk.line); e->ival = tk.ival; break;
        case Tok::Real: e = node(ExprKind::Real, tk.line); e->rval = tk.rval; break;
        case Tok::Str: e = node(ExprKind::Str, tk.line); e->sval = tk.text; break;
        // The callers come here on literal tokens only, so what remains is `true` or `false`.
        default:
            e = node(ExprKind::Bool, tk.line);
            e->ival = tk.kind == Tok::True;
            break;
        }
        advance();
        return e;
    }

    // ---- expressions ----

    // expr -> binary(1)
    ExprP expr() {
        // Brackets, arguments, subscripts and the right side of an assignment all come back
        // through here, so this guard bounds their nesting.
        Nest n(*this);
        return binary(1);
    }

    // binary(n) -> unary {OP binary(level(OP) + 1) | 'isa' TYPE | 'instanceof' classExpr}
    //     for each OP of binaryLevel n or more: || && | & ^ comparisons isa/instanceof << >> + - * / %
    ExprP binary(int minLevel) {
        ExprP left = unary();
        for (;;) {
            Tok op = kind();
            int level = binaryLevel(op);
            // An operator that binds more loosely than asked for is left in place for an outer
            // binary() call to pick up.
            if (level == 0 || level < minLevel) return left;
            // An operator node carries the line of its left operand, read before that operand is
            // moved away.
            int line = left->line;
            advance();
            ExprP e;
            if (op == Tok::Isa) {
                e = node(ExprKind::Isa, line);
                // The right side is a type keyword and not an expression, so `isa` with a class
                // name is refused; `instanceof` takes those.
                if (!isVarType(kind())) unexpected("type name");
                e->typeKw = typeOf(kind());
                advance();
                e->a = std::move(left);
            } else if (op == Tok::Instanceof) {
                e = node(ExprKind::InstanceOf, line);
                e->a = std::move(left);
                e->b = classExpr();
            } else {
                // Asking for one level higher makes equal operators group to the left. In 10 - 4 -
                // 3 the right side of the first minus is parsed at level 10, stops at the second
                // minus of level 9, and the loop builds (10 - 4) - 3.
                ExprP right = binary(level + 1);
                if (op == Tok::OrOr) {
                    e = node(ExprKind::Or, line);
                } else if (op == Tok::AndAnd) {
                    e = node(ExprKind::And, line);
                } else {
                    e = node(ExprKind::Binary, line);
                    e->op = binaryOpText(op);
                }
                e->a = std::move(left);
                e->b = std::move(right);
            }
            left = seal(std::move(e));
        }
    }

    // unary -> ('!' | '-' | '+') unary | ('++' | '--') chain | postfix
    ExprP unary() {
        Tok k = kind();
        int line = cur().line;
        if (k == Tok::Bang || k == Tok::Minus || k == Tok::Plus) {
            // A run such as !!!!x recurses without passing expr(), so each sign has to be counted
            // here.
            Nest n(*this);
            advance();
            ExprP e = node(ExprKind::Unary, line);
            e->op = k == Tok::Bang ? "!" : k == Tok::Minus ? "-" : "+";
            // The operand is a unary and not a binary, so -a + b is (-a) + b. An assignment still
            // belongs to the operand: !a = b means !(a = b).
            e->a = unary();
            return seal(std::move(e));
        }
        if (k == Tok::Inc || k == Tok::Dec) {
            advance();
            Cat cat;
            // Takes a chain and not a postfix, so that ++a does not swallow an assignment behind
            // it.
            ExprP target = chain(cat);
            // `a[]` names an element that does not exist yet, so there is nothing to count up or
            // down.
            if (!assignable(*target, cat) || target->kind == ExprKind::Append)
                syntax(line, std::string("the operand of ") + (k == Tok::Inc ? "'++'" : "'--'") +
                                 " must be a variable, field or element");
            ExprP e = node(k == Tok::Inc ? ExprKind::PreInc : ExprKind::PreDec, line);
            e->a = std::move(target);
            return seal(std::move(e));
        }
        return postfix();
    }

    // A method call keeps the chain open for steps such as a.f()[0] but is no target itself, so
    // cat alone is not enough.
    static bool assignable(const Expr &e, Cat cat) {
        return cat == Cat::Assignable && e.kind != ExprKind::MethodCall;
    }

    // A postfix chain, then an assignment if one follows an assignable chain. The
    // right side is a whole expression, which is how `a or k = 2` means `a or (k = 2)`.
    // postfix -> chain [('=' | '+=' | '-=' | '*=' | '/=' | '<<=' | '>>=' | '&=' | '|=' | '^=') expr]
    ExprP postfix() {
        Cat cat;
        ExprP target = chain(cat);
        const char *op = assignOpText(kind());
        // When the target can't be assigned to, the sign is left unread, and the caller reports it
        // as an unexpected token.
        if (!op || !assignable(*target, cat)) return target;
        advance();
        ExprP e = node(ExprKind::Assign, target->line);
        e->op = op;
        e->a = std::move(target);
        // Using the whole expression rule makes assignments group to the right: a = b = 3 stores 3
        // in b first.
        e->b = expr();
        return seal(std::move(e));
    }

    // chain -> primary {'.' NAME [arguments [usingClause]] | subscript | '++' | '--'}
    //   which steps may follow depends on `cat` (Cat above)
    ExprP chain(Cat &cat) {
        ExprP e = primary(cat);
        for (;;) {
            Tok k = kind();
            // After a closed expression the dot is not taken, and the caller meets it as an
            // unexpected token.
            if (k == Tok::Dot && cat != Cat::Closed) {
                advance();
                std::string name = ident("member name");
                if (at(Tok::LParen)) {
                    ExprP m = node(ExprKind::MethodCall, e->line);
                    m->a = std::move(e);
                    m->name = std::move(name);
                    arguments(m->args);
                    // Has to come before seal(), because a `using` expression becomes a child of
                    // the call and counts for its height.
                    bool block = usingClause(*m);
                    e = seal(std::move(m));
                    // A call on an assignable chain stays open, so a.f()[0] = 1 parses. After a
                    // literal or a plain value it is a value, and after a using clause nothing may
                    // follow.
                    cat = block ? Cat::Closed : cat == Cat::Assignable ? Cat::Assignable : Cat::Value;
                } else {
                    ExprP m = node(ExprKind::Member, e->line);
                    m->a = std::move(e);
                    m->name = std::move(name);
                    e = seal(std::move(m));
                    // A literal becomes assignable through a member, while f().x stays a plain
                    // value and can't take a subscript or an assignment.
                    cat = cat == Cat::Assignable || cat == Cat::Literal ? Cat::Assignable : Cat::Value;
                }
            } else if (k == Tok::LBracket && cat == Cat::Assignable) {
                e = subscript(std::move(e));
                // Appending has meaning only as the target of a plain `=`. Returning at once keeps
                // further steps off it, and `a[] += 1` is refused here.
                if (e->kind == ExprKind::Append) {
                    if (!at(Tok::Assign)) unexpected("'=' after '[]'");
                    return e;
                }
            } else if ((k == Tok::Inc || k == Tok::Dec) && assignable(*e, cat)) {
                advance();
                ExprP p = node(k == Tok::Inc ? ExprKind::PostInc : ExprKind::PostDec, e->line);
                p->a = std::move(e);
                e = seal(std::move(p));
                // Closed, so a++ takes no member, subscript or second ++.
                cat = Cat::Closed;
            } else {
                return e;
            }
        }
    }

    // subscript -> '[' ']' | '[' [expr] ['..' [expr]] ']'
    ExprP subscript(ExprP base) {
        int line = base->line;
        advance();
        // Empty brackets mean append and are settled first, since expr() would fail on the closing
        // bracket.
        if (accept(Tok::RBracket)) {
            ExprP e = node(ExprKind::Append, line);
            e->a = std::move(base);
            return seal(std::move(e));
        }
        // Either bound may be missing and then stays null: a[..2] has only high, a[1..] only low
        // and a[..] neither.
        ExprP low, high;
        bool slice = accept(Tok::DotDot);
        if (!slice) {
            low = expr();
            slice = accept(Tok::DotDot);
        }
        if (slice && !at(Tok::RBracket)) high = expr();
        // The message offers '..' only as long as no range sign has been read.
        expect(Tok::RBracket, slice ? "']'" : "'..' or ']'");
        // An index keeps its expression in b and leaves c null, the same places a slice uses for
        // its low and high bounds.
        ExprP e = node(slice ? ExprKind::Slice : ExprKind::Index, line);
        e->a = std::move(base);
        e->b = std::move(low);
        e->c = std::move(high);
        return seal(std::move(e));
    }

    // primary -> literal | NAME [arguments [usingClause]]
    //          | ('self' | 'super') [arguments [usingClause]] | '.' NAME [arguments [usingClause]]
    //          | '(' expr ['?' expr ':' expr] ')' | '[' [item {',' item}] ']'
    //          | 'new' classExpr arguments | 'closure' [parameters] block
    //          | 'arguments' '(' ')' | 'recipient' '(' ')' | 'deliver' arguments
    //          | ('eval' | 'include') '(' expr ')'
    // item -> expr ['=>' expr]
    ExprP primary(Cat &cat) {
        const Token &tk = cur();
        int line = tk.line;
        // The default for what may follow; cases that differ overwrite it before they return.
        cat = Cat::Value;
        switch (tk.kind) {
        case Tok::Int: case Tok::Real: case Tok::Str: case Tok::True: case Tok::False:
            cat = Cat::Literal;
            return literal();
        case Tok::Ident: {
            std::string name = tk.text;
            advance();
            // The bracket alone separates a call from a variable: f(x) is a call by name, f
            // without brackets an assignable name.
            if (at(Tok::LParen)) {
                ExprP e = node(ExprKind::Call, line);
                e->name = std::move(name);
                arguments(e->args);
                if (usingClause(*e)) cat = Cat::Closed;
                return seal(std::move(e));
            }
            ExprP e = node(ExprKind::Ident, line);
            e->name = std::move(name);
            cat = Cat::Assignable;
            return e;
        }
        case Tok::Self: case Tok::Super: {
            bool self = tk.kind == Tok::Self;
            advance();
            if (at(Tok::LParen)) {
                ExprP e = node(self ? ExprKind::SelfCall : ExprKind::SuperCall, line);
                arguments(e->args);
                if (usingClause(*e)) cat = Cat::Closed;
                return seal(std::move(e));
            }
            cat = Cat::Assignable;
            return node(self ? ExprKind::Self : ExprKind::Super, line);
        }
        case Tok::Dot: {
            advance();
            std::string name = ident("member name");
            cat = Cat::Assignable;
            if (at(Tok::LParen)) {
                ExprP e = node(ExprKind::MethodCall, line);
                // `.name(args)` becomes an ordinary method call on a `self` node made here, so it
                // needs no kind of its own.
                e->a = node(ExprKind::Self, line);
                e->name = std::move(name);
                arguments(e->args);
                if (usingClause(*e)) cat = Cat::Closed;
                return seal(std::move(e));
            }
            ExprP e = node(ExprKind::SelfMember, line);
            e->name = std::move(name);
            return e;
        }
        case Tok::LParen: {
            advance();
            ExprP inner = expr();
            // The conditional exists only inside brackets, as in (a ? b : c). Elsewhere the '?' is
            // left unread and ends in an error.
            if (accept(Tok::Question)) {
                ExprP e = node(ExprKind::Ternary, line);
                e->a = std::move(inner);
                e->b = expr();
                expect(Tok::Colon, "':'");
                e->c = expr();
                expect(Tok::RParen, "')'");
                return seal(std::move(e));
            }
            expect(Tok::RParen, "')' or '?'");
            // No node is made for the brackets, as the tree already shows the grouping. The
            // category stays Value, so (a) = 1 is not an assignment.
            return inner;
        }
        case Tok::LBracket: {
            advance();
            ExprP e = node(ExprKind::ArrayLit, line);
            if (!accept(Tok::RBracket)) {
                for (;;) {
                    ArrayItem item;
                    item.value = expr();
                    if (accept(Tok::Arrow)) {
                        // Whether the first expression is a key shows only at the arrow, so it is
                        // read as a value and moved over. For ["x" => 1], "x" goes from value to
                        // key and 1 takes its place.
                        item.key = std::move(item.value);
                        item.value = expr();
                    }
                    e->items.push_back(std::move(item));
                    // After a comma another item is required, so a comma before the closing
                    // bracket is an error.
                    if (accept(Tok::Comma)) continue;
                    expect(Tok::RBracket, "',' or ']'");
                    break;
                }
            }
            return seal(std::move(e));
        }
        case Tok::New: {
            advance();
            ExprP e = node(ExprKind::New, line);
            e->a = classExpr();
            // The argument brackets are required even when empty: `new A` alone fails here.
            arguments(e->args);
            cat = Cat::Closed;
            return seal(std::move(e));
        }
        case Tok::Closure: {
            advance();
            auto fn = std::make_unique<FunctionDecl>();
            fn->line = line;
            // Brackets appear only when there are parameters; parameters() refuses an empty pair
            // in this style.
            if (at(Tok::LParen)) parameters(*fn, true);
            if (!at(Tok::LBrace)) unexpected("'{'");
            fn->body = block();
            // block() has just consumed the closing brace, so the previous line is the line where
            // the body ends.
            fn->endLine = prevLine_;
            ExprP e = node(ExprKind::Closure, line);
            e->fn = std::move(fn);
            cat = Cat::Closed;
            return e;
        }
        case Tok::Arguments: case Tok::Recipient: {
            bool recipient = tk.kind == Tok::Recipient;
            advance();
            expect(Tok::LParen, "'('");
            expect(Tok::RParen, "')'");
            // `recipient()` takes no further steps, while `arguments()` may still be followed by a
            // member or a method call.
            if (recipient) cat = Cat::Closed;
            return node(recipient ? ExprKind::Recipient : ExprKind::Arguments, line);
        }
        case Tok::Deliver: {
            advance();
            ExprP e = node(ExprKind::Deliver, line);
            arguments(e->args);
            return seal(std::move(e));
        }
        case Tok::Eval: case Tok::Include: {
            // The kind is read from the token before advancing, and the script to run or load may
            // be any expression.
            ExprP e = node(tk.kind == Tok::Eval ? ExprKind::Eval : ExprKind::Include, line);
            advance();
            expect(Tok::LParen, "'('");
            e->a = expr();
            expect(Tok::RParen, "')'");
            return seal(std::move(e));
        }
        case Tok::Foreach:
            semantic(line, "'foreach' has been removed from ferite for more elegant methods.");
        default:
            unexpected("expression");
        }
    }

    // `new` and `instanceof` name a class by identifier or dotted path.
    // classExpr -> NAME {'.' NAME}
    ExprP classExpr() {
        // All parts of a dotted path carry the line of its first name. The path stops before a
        // bracket, which lets `new a.B(1)` hand its arguments to the caller.
        int line = cur().line;
        ExprP e = node(ExprKind::Ident, line);
        e->name = ident("class name");
        while (accept(Tok::Dot)) {
            ExprP m = node(ExprKind::Member, line);
            m->a = std::move(e);
            m->name = ident("member name");
            e = seal(std::move(m));
        }
        return e;
    }

    // arguments -> '(' [expr {',' expr}] ')'
    void arguments(std::vector<ExprP> &out) {
        expect(Tok::LParen, "'('");
        if (accept(Tok::RParen)) return;
        for (;;) {
            // Evaluated before the comma test, so f(1,) fails while looking for the second
            // argument.
            out.push_back(expr());
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            return;
        }
    }

    // `using (params) { ... }`, `using { ... }` or `using <expression>` after a call.
    // usingClause -> 'using' ([parameters] block | chain)
    bool usingClause(Expr &call) {
        // Returns false with nothing consumed when there is no clause, so it can be called after
        // any argument list.
        if (!at(Tok::Using)) return false;
        // A using expression can be a call with a using clause of its own, a recursion that does
        // not pass through expr().
        Nest n(*this);
        int line = cur().line;
        advance();
        // An opening bracket may start block parameters or a bracketed expression. Only the brace
        // after the matching bracket tells them apart, hence the scan ahead.
        if (at(Tok::LBrace) || (at(Tok::LParen) && bracketsThenBrace())) {
            auto fn = std::make_unique<FunctionDecl>();
            fn->line = line;
            if (at(Tok::LParen)) parameters(*fn, true);
            fn->body = block();
            fn->endLine = prevLine_;
            // A block is kept in fn and an expression in c, so a call carries one or the other.
            call.fn = std::move(fn);
        } else {
            Cat cat;
            // Reads a chain only, so in f() using g + 1 the sum is applied to the finished call.
            call.c = chain(cat);
        }
        return true;
    }

    // Expects the cursor on an opening round bracket and moves nothing. In (a, (b)) {, the depth
    // goes 1, 2, 1, 0, and the token after the last bracket decides. Other kinds of brackets are
    // not matched, and input that ends early gives false.
    bool bracketsThenBrace() const {
        int depth = 0;
        for (size_t j = i_; j < t_.size(); ++j) {
            Tok k = t_[j].kind;
            if (k == Tok::LParen) {
                ++depth;
            } else if (k == Tok::RParen) {
                if (--depth == 0) return j + 1 < t_.size() && t_[j + 1].kind == Tok::LBrace;
            } else if (k == Tok::Eof || k == Tok::Error) {
                return false;
            }
        }
        return false;
    }

    // ---- types and parameters ----

    // Closures and blocks also take bare names; they may not have empty brackets.
    // parameters -> '(' ')' | '(' {param ','} (param | '...') ')'
    // param -> TYPE [hint] ['&'] NAME | NAME   (the bare name for closures and blocks only)
    void parameters(FunctionDecl &fn, bool closureStyle) {
        expect(Tok::LParen, "'('");
        if (at(Tok::RParen)) {
            if (closureStyle) unexpected("parameter (leave the brackets out when there are none)");
            advance();
            return;
        }
        for (;;) {
            // The ellipsis closes the list: it may stand alone or last, and anything but ')' after
            // it is an error.
            if (accept(Tok::Ellipsis)) {
                fn.varargs = true;
                expect(Tok::RParen, "')'");
                return;
            }
            Param p;
            p.line = cur().line;
            if (isParamType(kind())) {
                p.type = typeOf(kind());
                advance();
                hint(&p.hintClasses);
                // Without the sign accept() returns false, so the parameter is taken by value.
                p.byRef = accept(Tok::Amp);
                p.name = ident("parameter name");
            } else if (closureStyle && at(Tok::Ident)) {
                // A bare name leaves the type as Param sets it by default.
                p.name = cur().text;
                advance();
            } else {
                unexpected("parameter type");
            }
            // Tested before adding, so 31 parameters pass and the 32nd is reported on its own
            // line.
            if (fn.params.size() == kMaxParams)
                semantic(p.line, "A function can not have more than 31 parameters.");
            fn.params.push_back(std::move(p));
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            return;
        }
    }

    // `type<hint>`, right after the type: checked for shape, and the classes that
    // `object<Name>` hints name, at any depth, kept for the compiler to find.
    // hint -> '<' (TYPE [hint] | NAME {'.' NAME}) '>'
    void hint(std::vector<std::string> *classes) {
        if (!at(Tok::Lt)) return;
        // Hints nest by calling hint() again, without passing through any expression or statement.
        Nest n(*this);
        // Looks back at the type keyword just consumed, so this must be called right after
        // advancing past a type. A class named under another type, as in array<A>, is checked for
        // shape but not kept.
        bool ofObject = t_[i_ - 1].kind == Tok::Object;
        advance();
        if (isParamType(kind())) {
            advance();
            hint(classes);
        } else if (at(Tok::Ident)) {
            std::string name = dottedName("type hint");
            if (ofObject && classes) classes->push_back(std::move(name));
        } else {
            unexpected("type hint");
        }
        if (at(Tok::Shr)) {
            // `array<array<string>>`: this '>' closes us, the other one our parent.
            t_[i_].kind = Tok::Gt;
            return;
        }
        expect(Tok::Gt, "'>'");
    }

    // returnType -> TYPE [hint] | 'undefined' | NAME {'.' NAME}
    void returnType() {
        // A return type is checked for shape and then dropped: nothing is stored, and the null
        // list tells hint() to keep no names.
        if (isParamType(kind())) {
            advance();
            hint(nullptr);
        } else if (!accept(Tok::Undefined)) {
            dottedName("return type");
        }
    }

    // ---- statements ----

    // statement -> block | 'if' condition statement ['else' statement]
    //            | 'while' condition statement | 'do' statement 'while' condition ';'
    //            | forStatement | switchStatement | monitorStatement | 'return' [expr] ';'
    //            | 'break' ';' | 'continue' ';' | 'raise' expr ';' | ';' | expr ';'
    StmtP statement() {
        // Counts nested statements and blocks, also those inside function and closure bodies.
        Nest n(*this);
        const Token &tk = cur();
        int line = tk.line;
        switch (tk.kind) {
        case Tok::LBrace: {
            auto s = std::make_unique<Stmt>(StmtKind::Block, line);
            s->block = block();
            return s;
        }
        case Tok::If: {
            auto s = std::make_unique<Stmt>(StmtKind::If, line);
            advance();
            condition(*s);
            s->then = statement();
            // A dangling `else` goes to the nearest `if`, since the inner statement() call has
            // already tried to take it before this line runs.
            if (accept(Tok::Else)) s->otherwise = statement();
            return s;
        }
        case Tok::While: {
            auto s = std::make_unique<Stmt>(StmtKind::While, line);
            advance();
            condition(*s);
            s->then = statement();
            return s;
        }
        case Tok::Do: {
            auto s = std::make_unique<Stmt>(StmtKind::DoWhile, line);
            advance();
            s->then = statement();
            expect(Tok::While, "'while'");
            condition(*s);
            expect(Tok::Semi, "';'");
            return s;
        }
        case Tok::For: return forStatement();
        case Tok::Switch: return switchStatement();
        case Tok::Monitor: return monitorStatement();
        case Tok::Return: {
            auto s = std::make_unique<Stmt>(StmtKind::Return, line);
            advance();
            // A bare `return;` leaves expr null.
            if (!at(Tok::Semi)) s->expr = expr();
            expect(Tok::Semi, "';'");
            return s;
        }
        case Tok::Break: case Tok::Continue: {
            auto s = std::make_unique<Stmt>(
                tk.kind == Tok::Break ? StmtKind::Break : StmtKind::Continue, line);
            advance();
            expect(Tok::Semi, "';'");
            return s;
        }
        case Tok::Raise: {
            auto s = std::make_unique<Stmt>(StmtKind::Raise, line);
            advance();
            s->expr = expr();
            expect(Tok::Semi, "';'");
            return s;
        }
        case Tok::Semi:
            advance();
            return std::make_unique<Stmt>(StmtKind::Empty, line);
        case Tok::Foreach:
            // Does not return, so there is no fall through into the next case. The same message
            // exists in primary() for a `foreach` met inside an expression.
            semantic(line, "'foreach' has been removed from ferite for more elegant methods.");
        case Tok::Atomic:
            unsupported(tk, "'atomic' blocks (threads) are");
        default:
            break;
        }
        // Without this test a late declaration would fail in expr() with a message that says
        // nothing about the order.
        if (isDeclStart(tk.kind))
            syntax(line, "unexpected " + describeToken(tk) +
                             ", variable declarations must come before the first statement of a block");
        auto s = std::make_unique<Stmt>(StmtKind::Expr, line);
        s->expr = expr();
        expect(Tok::Semi, "';'");
        return s;
    }

    // condition -> '(' expr ')'
    void condition(Stmt &s) {
        expect(Tok::LParen, "'('");
        s.expr = expr();
        expect(Tok::RParen, "')'");
    }

    // forStatement -> 'for' '(' [localDeclaration | expr] ';' [expr] ';' [expr] ')' statement
    StmtP forStatement() {
        auto s = std::make_unique<Stmt>(StmtKind::For, cur().line);
        advance();
        expect(Tok::LParen, "'('");
        // The first part may be a declaration, an expression or empty. localDeclaration leaves the
        // semicolon alone, so the expect below serves all three.
        if (isDeclStart(kind()))
            localDeclaration(s->forDecls);
        else if (!at(Tok::Semi))
            s->forInit = expr();
        expect(Tok::Semi, "';'");
        // Empty parts stay null, so for (;;) gives a loop with neither a condition nor a step.
        if (!at(Tok::Semi)) s->expr = expr();
        expect(Tok::Semi, "';'");
        if (!at(Tok::RParen)) s->forStep = expr();
        expect(Tok::RParen, "')'");
        s->then = statement();
        return s;
    }

    // switchStatement -> 'switch' condition '{' {'case' expr ':' {statement}} ['default' ':' {statement}] '}'
    StmtP switchStatement() {
        auto s = std::make_unique<Stmt>(StmtKind::Switch, cur().line);
        advance();
        condition(*s);
        expect(Tok::LBrace, "'{'");
        while (at(Tok::Case) || at(Tok::Default)) {
            SwitchCase c;
            c.line = cur().line;
            bool isDefault = at(Tok::Default);
            advance();
            // A null value is what marks the default case.
            if (!isDefault) c.value = expr();
            expect(Tok::Colon, "':'");
            while (!at(Tok::Case) && !at(Tok::Default) && !at(Tok::RBrace)) {
                // Reports the missing brace at the end of input, where statement() would ask for
                // an expression.
                if (at(Tok::Eof) || at(Tok::Error)) unexpected("'}'");
                c.body.push_back(statement());
            }
            s->cases.push_back(std::move(c));
            // Leaves the loop after `default`, so a `case` behind it fails the check for the
            // closing brace.
            if (isDefault) break;
        }
        // The message follows from how the loop ended. If the last case has no value it was the
        // default, and the text says that it must come last.
        expect(Tok::RBrace, s->cases.empty() || s->cases.back().value ? "'case', 'default' or '}'"
                                                                       : "'}' ('default' must come last)");
        return s;
    }

    // monitorStatement -> 'monitor' block 'handle' ['(' NAME ')'] block ['else' statement]
    StmtP monitorStatement() {
        auto s = std::make_unique<Stmt>(StmtKind::Monitor, cur().line);
        advance();
        if (!at(Tok::LBrace)) unexpected("'{'");
        s->block = block();
        if (!at(Tok::Handle)) unexpected("'handle'");
        // Remembered so that an empty handler is reported at `handle` and not at the end of its
        // block.
        int handleLine = cur().line;
        advance();
        if (accept(Tok::LParen)) {
            s->handleName = ident("identifier");
            expect(Tok::RParen, "')'");
        }
        if (!at(Tok::LBrace)) unexpected("'{'");
        s->handler = block();
        // A declaration or a lone semicolon is enough to pass, because the semicolon becomes an
        // empty statement in the list.
        if (s->handler->decls.empty() && s->handler->stmts.empty())
            semantic(handleLine, "You are not allowed to have empty handle blocks.");
        if (accept(Tok::Else)) s->otherwise = statement();
        return s;
    }

    // block -> '{' blockBody '}'
    BlockP block() {
        auto b = std::make_unique<Block>();
        b->line = cur().line;
        expect(Tok::LBrace, "'{'");
        blockBody(*b, Tok::RBrace);
        // blockBody stops on the closing brace without taking it, so its line is read first and
        // the brace consumed after.
        b->endLine = cur().line;
        advance();
        return b;
    }

    // blockBody -> {localDeclaration ';'} {statement}
    void blockBody(Block &b, Tok end) {
        // Declarations are accepted only up to the first statement; a later one is refused in
        // statement().
        while (isDeclStart(kind())) {
            localDeclaration(b.decls);
            expect(Tok::Semi, "',' or ';'");
        }
        while (!at(end)) {
            // Input that ends inside a block names the missing brace. For the main body the end of
            // input is the expected end and has already stopped the loop, which leaves lexer
            // errors to report.
            if (at(Tok::Eof) || at(Tok::Error)) unexpected("'}'");
            b.stmts.push_back(statement());
        }
    }

    // localDeclaration -> ['final'] declarators
    void localDeclaration(std::vector<VarDecl> &out) {
        unsigned modifiers = 0;
        // The loop runs a second time only to catch a repeated `final` and give it a message of
        // its own.
        while (at(Tok::Final)) {
            if (modifiers)
                semantic(cur().line, "Item is already final - you can't make it final again");
            modifiers = MOD_FINAL;
            advance();
        }
        declarators(modifiers, out, "type name", false);
    }

    // `type name [= init], ...`; fields, namespace variables and globals take
    // literal initialisers only.
    // declarators -> TYPE [hint] NAME ['=' init] {',' NAME ['=' init]}
    // init -> expr | literalInitialiser
    void declarators(unsigned mods, std::vector<VarDecl> &out, const char *expecting, bool literalOnly) {
        // The expected text comes from the caller, because what else could stand here differs: a
        // class body would also accept a member or its closing brace.
        if (!isVarType(kind())) unexpected(expecting);
        TypeKw type = typeOf(kind());
        advance();
        std::vector<std::string> hintClasses;
        hint(&hintClasses);
        for (;;) {
            VarDecl d;
            d.type = type;
            // Copied for each name, since one type covers the whole list: in object<A> x, y both
            // variables carry the hint A.
            d.hintClasses = hintClasses;
            d.modifiers = mods;
            d.line = cur().line;
            d.name = ident("variable name");
            // Local variables take any expression, fields and globals a literal. Without a sign of
            // assignment init stays null.
            if (accept(Tok::Assign)) d.init = literalOnly ? literalInitialiser() : expr();
            out.push_back(std::move(d));
            if (!accept(Tok::Comma)) return;
        }
    }

    // ---- declarations ----

    enum class Ahead { Other, Function, Class };

    // Modifiers may precede functions and (final/abstract) classes, and `final` also
    // a main-body declaration, so look past them before committing.
    Ahead lookPastModifiers() const {
        // Works on its own index, so nothing is consumed and the rule chosen afterwards reads the
        // modifiers itself.
        size_t j = i_;
        while (j + 1 < t_.size() && (isModifierToken(t_[j].kind) || t_[j].kind == Tok::Abstract))
            ++j;
        if (isFunctionStart(t_[j].kind)) return Ahead::Function;
        if (t_[j].kind == Tok::Class) return Ahead::Class;
        // `final number x` ends up here, which at the top level sends it to the main body as a
        // declaration.
        return Ahead::Other;
    }

    // modifiers -> {'final' | 'static' | 'private' | 'protected' | 'public'}
    unsigned modifiers() {
        unsigned m = 0;
        for (;;) {
            const Token &tk = cur();
            unsigned bit;
            switch (tk.kind) {
            case Tok::Final: bit = MOD_FINAL; break;
            case Tok::Static: bit = MOD_STATIC; break;
            case Tok::Private: bit = MOD_PRIVATE; break;
            case Tok::Protected: bit = MOD_PROTECTED; break;
            case Tok::Public: bit = MOD_PUBLIC; break;
            case Tok::Atomic: unsupported(tk, "'atomic' (threads) is");
            case Tok::Native: unsupported(tk, "'native' functions are");
            // The first token that is no modifier ends the set, which may be empty.
            default: return m;
            }
            const unsigned access = MOD_PRIVATE | MOD_PROTECTED | MOD_PUBLIC;
            // The access words exclude one another, so any earlier one clashes; other modifiers
            // clash only with themselves. After `private`, `public` gives "already private - you
            // can't make it public", and a second `static` gives "can't make it static again".
            unsigned clash = (bit & access) ? (m & access) : (m & bit);
            if (clash) {
                std::string was = modifierName(clash), now = modifierName(bit);
                semantic(tk.line, "Item is already " + was + " - you can't make it " + now +
                                      (clash == bit ? " again" : ""));
            }
            m |= bit;
            advance();
        }
    }

    // topDeclaration -> 'uses' plainString {',' plainString} ';'
    //                 | 'global' '{' {modifiers fieldDeclaration} '}' | protocolDeclaration
    //                 | namespaceDeclaration | classDeclaration | modifiers function
    bool topDeclaration(Program &out) {
        const Token &tk = cur();
        // Filled by one of the cases and added at the end. When no declaration starts here it is
        // thrown away.
        TopItem item;
        item.line = tk.line;
        switch (tk.kind) {
        case Tok::Uses:
            item.kind = TopItem::Uses;
            advance();
            do {
                item.uses.push_back(plainString());
            } while (accept(Tok::Comma));
            expect(Tok::Semi, "',' or ';'");
            break;
        case Tok::Global:
            item.kind = TopItem::Global;
            advance();
            expect(Tok::LBrace, "'{'");
            while (!accept(Tok::RBrace)) {
                // Each declaration in the block has modifiers of its own, which are not carried
                // over to the next.
                unsigned m = modifiers();
                fieldDeclaration(m, item.globals, "type name or '}'");
            }
            break;
        case Tok::Protocol:
            item.kind = TopItem::Protocol;
            item.protocol = protocolDeclaration();
            break;
        case Tok::Namespace:
            item.kind = TopItem::Namespace;
            item.ns = namespaceDeclaration();
            break;
        case Tok::Expansion:
            unsupported(tk, "'expansion' macros are");
        case Tok::Builder:
            unsupported(tk, "Module builder blocks are");
        default:
            switch (lookPastModifiers()) {
            case Ahead::Class:
                // classDeclaration reads `final` and `abstract` itself, so the modifiers are not
                // taken here. Others, such as `static`, then fail at the expected `class`.
                item.kind = TopItem::Class;
                item.klass = classDeclaration();
                break;
            case Ahead::Function: {
                item.kind = TopItem::Function;
                unsigned m = modifiers();
                item.function = function(m, nullptr);
                break;
            }
            case Ahead::Other:
                // Must leave the cursor untouched, as program() starts the main body from this
                // very token.
                return false;
            }
        }
        out.items.push_back(std::move(item));
        return true;
    }

    // plainString -> STRING   (one with no interpolation)
    std::string plainString() {
        if (!at(Tok::Str)) unexpected("string literal");
        // An interpolating string needs evaluation, and places that call this use the text while
        // parsing.
        if (cur().spliced)
            syntax(cur().line, "unexpected interpolating string, expecting a plain string literal");
        std::string s = cur().text;
        advance();
        return s;
    }

    // function -> ('function' ('constructor' | 'destructor' | NAME) | 'directive' NAME
    //              | 'constructor' | 'destructor') [parameters] [':' returnType] (block | ';' | statement)
    std::unique_ptr<FunctionDecl> function(unsigned mods, const std::string *className) {
        auto fn = std::make_unique<FunctionDecl>();
        fn->modifiers = mods;
        fn->line = cur().line;
        switch (kind()) {
        case Tok::Function:
            advance();
            // These two are keywords and not identifiers, so ident() would refuse them after
            // `function`.
            if (accept(Tok::Constructor))
                fn->name = "constructor";
            else if (accept(Tok::Destructor))
                fn->name = "destructor";
            else
                fn->name = ident("function name");
            break;
        case Tok::Directive:
            advance();
            fn->isDirective = true;
            fn->name = ident("directive name");
            break;
        case Tok::Constructor: case Tok::Destructor:
            // Read before advancing, since at() looks at the current token.
            fn->name = at(Tok::Constructor) ? "constructor" : "destructor";
            advance();
            break;
        // Reached when the lookahead promised a function but modifiers() stopped early, for
        // example at `abstract`, which it does not accept.
        default:
            unexpected("'function'");
        }
        if (at(Tok::LParen)) parameters(*fn, false);
        if (accept(Tok::Colon)) returnType();
        if (at(Tok::LBrace)) {
            // A body takes one of three forms: a block, a semicolon that leaves body null, or a
            // single statement.
            fn->body = block();
        } else if (!accept(Tok::Semi)) {
            // A single statement is wrapped in a block of its own, so later stages see a Block
            // whenever there is a body.
            auto b = std::make_unique<Block>();
            b->line = cur().line;
            b->stmts.push_back(statement());
            b->endLine = prevLine_;
            fn->body = std::move(b);
        }
        fn->endLine = prevLine_;
        // Only classItem passes a class name, so functions in namespaces and protocols keep names
        // such as "Constructor".
        if (className) renameOldStyle(*fn, *className);
        return fn;
    }

    void renameOldStyle(FunctionDecl &fn, const std::string &className) {
        // A class opened with `modifies` may have a dotted name, and methods are compared with its
        // last part: for "a.B" the old-style constructor is "B".
        size_t dot = className.rfind('.');
        std::string shortName = dot == std::string::npos ? className : className.substr(dot + 1);
        const char *renamed = nullptr;
        if (fn.name == shortName || fn.name == "Constructor")
            renamed = "constructor";
        else if (fn.name == "Destructor")
            renamed = "destructor";
        // Names in the current style need no warning and stay as they are.
        if (!renamed) return;
        // Built before the rename so that it can quote the name used in the script.
        warnings_ += "Warning: [" + file_ + ":" + std::to_string(fn.line) + "] Method '" +
                     fn.name + "' of class '" + className + "' is taken as the " + renamed +
                     "; please name it '" + renamed + "'\n";
        fn.name = renamed;
    }

    // fieldDeclaration -> declarators ';'   (with literal initialisers)
    void fieldDeclaration(unsigned mods, std::vector<VarDecl> &out, const char *expecting) {
        declarators(mods, out, expecting, true);
        expect(Tok::Semi, "',' or ';'");
    }

    // literalInitialiser -> ('-' | '+') (INT | REAL) | literal
    ExprP literalInitialiser() {
        const Token &tk = cur();
        // A sign is allowed before a number only, and stays in the tree as a unary node: -5 is a
        // minus applied to the literal 5.
        if (tk.kind == Tok::Minus || tk.kind == Tok::Plus) {
            ExprP e = node(ExprKind::Unary, tk.line);
            e->op = tk.kind == Tok::Minus ? "-" : "+";
            advance();
            if (!at(Tok::Int) && !at(Tok::Real)) unexpected("number");
            e->a = literal();
            return seal(std::move(e));
        }
        switch (tk.kind) {
        case Tok::Str:
            if (tk.spliced)
                syntax(tk.line, "unexpected interpolating string, expecting a plain string literal");
            return literal();
        case Tok::Int: case Tok::Real: case Tok::True: case Tok::False:
            return literal();
        default:
            unexpected("literal");
        }
    }

    // classDeclaration -> {'final' | 'abstract'} 'class' classHead '{' {classItem} '}'
    // classHead -> 'modifies' NAME {'.' NAME}
    //            | NAME ['extends' NAME {'.' NAME}] ['implements' NAME {'.' NAME} {',' NAME {'.' NAME}}]
    std::unique_ptr<ClassDecl> classDeclaration() {
        auto c = std::make_unique<ClassDecl>();
        c->line = cur().line;
        for (;;) {
            // Each word is taken once, in either order. A repeated one ends the loop and then
            // fails at the expected `class`.
            if (at(Tok::Final) && !c->isFinal) {
                c->isFinal = true;
            } else if (at(Tok::Abstract) && !c->isAbstract) {
                c->isAbstract = true;
            } else {
                break;
            }
            advance();
        }
        expect(Tok::Class, "'class'");
        // Reopening a class takes a dotted path and allows neither a parent nor protocols; a new
        // class has a plain name and may have both.
        if (accept(Tok::Modifies)) {
            c->modifies = true;
            c->name = dottedName("class name");
        } else {
            c->name = ident("class name");
            if (accept(Tok::Extends)) c->parent = dottedName("class name");
            if (accept(Tok::Implements)) {
                do {
                    c->implements.push_back(dottedName("protocol name"));
                } while (accept(Tok::Comma));
            }
        }
        // A missing closing brace can't loop forever: at the end of input classItem reaches
        // declarators(), which raises because no type follows.
        expect(Tok::LBrace, "'{'");
        while (!at(Tok::RBrace)) classItem(*c);
        c->endLine = cur().line;
        advance();
        return c;
    }

    // classItem -> directiveUse | modifiers (function | fieldDeclaration)
    void classItem(ClassDecl &c) {
        if (at(Tok::LBracket)) {
            ClassItem item{};
            item.kind = ClassItem::Directive;
            item.directive = directiveUse();
            c.items.push_back(std::move(item));
            return;
        }
        if (at(Tok::Expansion)) unsupported(cur(), "'expansion' macros are");
        unsigned m = modifiers();
        // Modifiers are read before it is known whether a method or a field follows, and are then
        // passed to whichever it is.
        if (isFunctionStart(kind())) {
            ClassItem item{};
            item.kind = ClassItem::Method;
            item.method = function(m, &c.name);
            c.items.push_back(std::move(item));
            return;
        }
        std::vector<VarDecl> fields;
        fieldDeclaration(m, fields, "class member or '}'");
        // `number a, b;` becomes two items, one for each name, so the list keeps the members in
        // source order.
        for (VarDecl &f : fields) {
            ClassItem item{};
            item.kind = ClassItem::Field;
            item.field = std::move(f);
            c.items.push_back(std::move(item));
        }
    }

    // directiveUse -> '[' NAME {[','] (plainString | NAME | ['-'] (INT | REAL) | 'true' | 'false' | WORD)} ']' ';'
    DirectiveUse directiveUse() {
        DirectiveUse d;
        d.line = cur().line;
        advance();
        d.name = ident("directive name");
        while (!accept(Tok::RBracket)) {
            // Commas are optional and may repeat, so [x a b]; and [x a,, b]; give the same two
            // arguments.
            if (accept(Tok::Comma)) continue;
            const Token &tk = cur();
            DirectiveArg arg;
            switch (tk.kind) {
            case Tok::Str:
                arg.s = plainString();
                break;
            case Tok::Ident:
                arg.s = tk.text;
                advance();
                break;
            case Tok::Minus: case Tok::Int: case Tok::Real: {
                // accept() doubles as the test for the sign; a lone minus fails on the next line.
                bool negative = accept(Tok::Minus);
                if (!at(Tok::Int) && !at(Tok::Real)) unexpected("number");
                arg.kind = DirectiveArg::Number;
                // Integers and reals end up as the same kind of argument, held as a double.
                arg.n = at(Tok::Int) ? double(cur().ival) : cur().rval;
                if (negative) arg.n = -arg.n;
                advance();
                break;
            }
            case Tok::True: case Tok::False:
                arg.kind = DirectiveArg::Bool;
                arg.b = tk.kind == Tok::True;
                advance();
                break;
            default:
                // Bare words pass as strings, keywords included (`[rename old, new];`).
                if (tk.text.empty() || !std::isalpha(static_cast<unsigned char>(tk.text[0])) ||
                    tk.kind == Tok::Builder)
                    unexpected("directive argument or ']'");
                arg.s = tk.text;
                advance();
                break;
            }
            // Tested before adding, so the 128th argument is the one refused, reported on the line
            // where the directive begins.
            if (d.args.size() == kMaxDirectiveArgs)
                semantic(d.line, "A directive can not take more than 127 arguments.");
            d.args.push_back(std::move(arg));
        }
        expect(Tok::Semi, "';'");
        return d;
    }

    // protocolDeclaration -> 'protocol' NAME '{' {modifiers function} '}'
    std::unique_ptr<ProtocolDecl> protocolDeclaration() {
        auto p = std::make_unique<ProtocolDecl>();
        p->line = cur().line;
        advance();
        p->name = ident("protocol name");
        expect(Tok::LBrace, "'{'");
        while (!accept(Tok::RBrace)) {
            unsigned m = modifiers();
            // Checked here so that the message can mention the closing brace, which function()
            // would not offer.
            if (!isFunctionStart(kind())) unexpected("function declaration or '}'");
            p->methods.push_back(function(m, nullptr));
        }
        return p;
    }

    // namespaceDeclaration -> 'namespace' ['modifies'] NAME '{' {namespaceItem} '}'
    std::unique_ptr<NamespaceDecl> namespaceDeclaration() {
        // Namespaces nest through namespaceItem without passing statement() or expr(), so the
        // level is counted here.
        Nest n(*this);
        auto ns = std::make_unique<NamespaceDecl>();
        ns->line = cur().line;
        advance();
        ns->modifies = accept(Tok::Modifies);
        ns->name = ident("namespace name");
        expect(Tok::LBrace, "'{'");
        while (!at(Tok::RBrace)) namespaceItem(*ns);
        ns->endLine = cur().line;
        advance();
        return ns;
    }

    // namespaceItem -> directiveUse | namespaceDeclaration | protocolDeclaration | classDeclaration
    //                | modifiers (function | fieldDeclaration)
    void namespaceItem(NamespaceDecl &ns) {
        NsItem item{};
        switch (kind()) {
        case Tok::LBracket:
            item.kind = NsItem::Directive;
            item.directive = directiveUse();
            break;
        case Tok::Namespace:
            item.kind = NsItem::Namespace;
            item.ns = namespaceDeclaration();
            break;
        case Tok::Protocol:
            item.kind = NsItem::Protocol;
            item.protocol = protocolDeclaration();
            break;
        default: {
            // Looks ahead before calling modifiers(), because classDeclaration must read `final`
            // and `abstract` itself.
            if (lookPastModifiers() == Ahead::Class) {
                item.kind = NsItem::Class;
                item.klass = classDeclaration();
                break;
            }
            unsigned m = modifiers();
            if (isFunctionStart(kind())) {
                item.kind = NsItem::Function;
                item.function = function(m, nullptr);
                break;
            }
            std::vector<VarDecl> vars;
            fieldDeclaration(m, vars, "namespace member or '}'");
            // Each variable becomes an item of its own in source order.
            for (VarDecl &v : vars) {
                NsItem var{};
                var.kind = NsItem::Var;
                var.var = std::move(v);
                ns.items.push_back(std::move(var));
            }
            // Returns early because the variables are already in the list; the shared item was not
            // filled and must not be added.
            return;
        }
        }
        ns.items.push_back(std::move(item));
    }
};

}  // namespace

// Parses one script into out. On success out holds the tree and ok is true. On a syntax or compile
// error errors holds a single message, since the parser stops at the first, and out is empty.
// Warnings may be present in both cases.
ParseResult parseProgram(const std::string &source, const std::string &filename, bool fromFile,
                         Program &out) {
    ParseResult result;
    std::vector<Token> tokens;
    // Characters the lexer can't accept don't stop it with an exception here but come through as
    // an error token, reported when the parser reaches it.
    lexScript(source, filename, fromFile, tokens, result.warnings);
    // Clears what an earlier parse may have left, as the parser only appends to the item list.
    out = Program();
    try {
        Parser(tokens, filename, result.warnings).program(out);
        result.ok = true;
    } catch (const Failure &f) {
        // The exception leaves a half-built tree behind, so it is replaced to keep callers from
        // seeing parts of a failed program.
        out = Program();
        std::string line = std::to_string(f.line);
        // Both layouts begin with the line and file and put the detail on a second line; a syntax
        // error quotes the file name and wraps the detail in brackets.
        if (f.semantic)
            result.errors = "Error: Compile Error: on line " + line + ", in " + filename +
                            "\nError:    " + f.message + "\n";
        else
            result.errors = "Error: Parse Error: on line " + line + " in \"" + filename +
                            "\"\nError:    (syntax error, " + f.message + ")\n";
    }
    return result;
}

}  // namespace fe
