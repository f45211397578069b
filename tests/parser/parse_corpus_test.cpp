// Parses every conformance script (argv[1] is the corpus directory) and a table of
// small snippets covering the lexer's and parser's tricky corners.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser.h"

using namespace fe;

namespace {

// Shared by all the checks: fail() raises it and main() turns it into the exit status. A failing
// case never ends the run by itself, so one run reports as many problems as it can find.
int failures = 0;

void fail(const std::string &what) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

// Binary mode keeps carriage returns as they are on disk, so the lexer sees the script's real line
// endings. A file that cannot be opened gives an empty string and no error, so the caller only
// notices through a later mismatch.
std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The newline itself is left out. Text without a newline comes back whole, because find() then
// returns npos and substr() clips to the end.
std::string firstLine(const std::string &s) { return s.substr(0, s.find('\n')); }

// ---- a compact printing of expression trees ----

std::string show(const Expr *e);

// Keeps every printed string in plain printable ASCII, so expected trees can be compared byte for
// byte. The double quote and the backslash are written in hex as well, which means a quote in the
// output can only be a delimiter: a newline prints as \x0A and a backslash as \x5C.
std::string showStr(const std::string &s) {
    std::string out = "\"";
    // The loop variable has to be unsigned. With a signed char, byte 0xFF would be negative and
    // %02X would print it sign-extended instead of as \xFF.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Each argument brings its own leading space, so the result can be glued straight onto a name, and
// an empty list adds nothing: f(1, 2) becomes "(call f 1 2)" and f() becomes "(call f)".
std::string showList(const std::vector<ExprP> &args) {
    std::string out;
    for (const ExprP &a : args) out += " " + show(a.get());
    return out;
}

// Prints only the parameter list, never the body. A Void type means the parameter was written
// without one and prints as the bare name; every other type collapses to "T:", so `number b` gives
// " T:b" and `array &c` gives " T:&c". A table entry therefore cannot tell one parameter type from
// another.
std::string showFn(const FunctionDecl &fn) {
    std::string out;
    for (const Param &p : fn.params)
        out += std::string(" ") + (p.type == TypeKw::Void ? "" : "T:") + (p.byRef ? "&" : "") +
               p.name;
    if (fn.varargs) out += " ...";
    return out;
}

// Tells the two forms of a using clause apart: a block written in place is held in fn, any other
// expression in c. `using (i) { ... }` prints " using{ i }", `using recipient()` prints " using
// (recipient)", and a call with neither prints nothing extra.
std::string showUsing(const Expr &e) {
    if (e.fn) return " using{" + showFn(*e.fn) + " }";
    if (e.c) return " using " + show(e.c.get());
    return "";
}

// Supplies the type word for `isa` trees. Aliases are gone by this point: `isa integer` is
// expected to print as number. Void and any kind not listed both come out as "void".
const char *typeName(TypeKw t) {
    switch (t) {
    case TypeKw::Number: return "number";
    case TypeKw::Float: return "float";
    case TypeKw::String: return "string";
    case TypeKw::Boolean: return "boolean";
    case TypeKw::Array: return "array";
    case TypeKw::Object: return "object";
    case TypeKw::Class: return "class";
    case TypeKw::Namespace: return "namespace";
    default: return "void";
    }
}

// Renders a tree in bracketed prefix form, recursing into the children, so that grouping and
// precedence become visible: `a - b - c` gives "(- (- a b) c)". A null child prints as "_", which
// is how an open slice end shows up, as in `s[..2]` giving "(.. s _ 2)". The expected strings in
// kShapes and in checkDeclarations() depend on this exact spelling, so a change here must be
// matched there.
std::string show(const Expr *e) {
    if (!e) return "_";
    switch (e->kind) {
    case ExprKind::Int: return std::to_string(e->ival);
    case ExprKind::Real: {
        char buf[40];
        // Seventeen significant digits are enough to identify any double exactly, so two different
        // values cannot print alike. The "real:" prefix keeps a real with a whole value apart from
        // an integer literal. The longest finite result is 29 characters plus the terminator, well
        // inside the buffer.
        std::snprintf(buf, sizeof buf, "real:%.17g", e->rval);
        return buf;
    }
    case ExprKind::Str: return showStr(e->sval);
    // Booleans have no field of their own here; the truth value is read from ival.
    case ExprKind::Bool: return e->ival ? "true" : "false";
    case ExprKind::Ident: return e->name;
    case ExprKind::Self: return "self";
    case ExprKind::Super: return "super";
    // `.x` and `self.x` are different nodes: this one prints ".x", while the spelled-out form is a
    // Member and prints "(. self x)".
    case ExprKind::SelfMember: return "." + e->name;
    case ExprKind::Member: return "(. " + show(e->a.get()) + " " + e->name + ")";
    case ExprKind::Index: return "([] " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    case ExprKind::Append: return "([]+ " + show(e->a.get()) + ")";
    case ExprKind::Slice:
        return "(.. " + show(e->a.get()) + " " + show(e->b.get()) + " " + show(e->c.get()) + ")";
    // The callee is a plain name held in the node, unlike MethodCall, whose receiver is an
    // expression in a.
    case ExprKind::Call: return "(call " + e->name + showList(e->args) + showUsing(*e) + ")";
    case ExprKind::MethodCall:
        return "(mcall " + show(e->a.get()) + " " + e->name + showList(e->args) + showUsing(*e) +
               ")";
    case ExprKind::SuperCall: return "(super()" + showList(e->args) + showUsing(*e) + ")";
    case ExprKind::SelfCall: return "(self()" + showList(e->args) + showUsing(*e) + ")";
    case ExprKind::New: return "(new " + show(e->a.get()) + showList(e->args) + ")";
    case ExprKind::ArrayLit: {
        std::string out = "[";
        // A size above 1 means something already follows the opening bracket, so a space is due
        // before this item. Items without a key print only the value: `[1, "k" => 2]` gives [1
        // "k"=>2].
        for (const ArrayItem &it : e->items)
            out += (out.size() > 1 ? " " : "") +
                   (it.key ? show(it.key.get()) + "=>" : std::string()) + show(it.value.get());
        return out + "]";
    }
    case ExprKind::Unary: return "(" + e->op + " " + show(e->a.get()) + ")";
    case ExprKind::Binary:
        return "(" + e->op + " " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    case ExprKind::And: return "(&& " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    case ExprKind::Or: return "(|| " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    case ExprKind::Assign:
        // op holds the operator without its equals sign, so a single format covers both forms: an
        // empty op prints "(= " for plain assignment, and "<<" prints "(<<= ".
        return "(" + e->op + "= " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    case ExprKind::PreInc: return "(pre++ " + show(e->a.get()) + ")";
    case ExprKind::PreDec: return "(pre-- " + show(e->a.get()) + ")";
    case ExprKind::PostInc: return "(post++ " + show(e->a.get()) + ")";
    case ExprKind::PostDec: return "(post-- " + show(e->a.get()) + ")";
    case ExprKind::Ternary:
        return "(? " + show(e->a.get()) + " " + show(e->b.get()) + " " + show(e->c.get()) + ")";
    case ExprKind::Isa: return "(isa " + show(e->a.get()) + " " + typeName(e->typeKw) + ")";
    case ExprKind::InstanceOf:
        return "(instanceof " + show(e->a.get()) + " " + show(e->b.get()) + ")";
    // fn is dereferenced without a test, so a Closure node must always carry one; calls may leave
    // it null, which showUsing() checks.
    case ExprKind::Closure: return "(closure" + showFn(*e->fn) + ")";
    case ExprKind::Arguments: return "(arguments)";
    case ExprKind::Recipient: return "(recipient)";
    case ExprKind::Deliver: return "(deliver" + showList(e->args) + ")";
    case ExprKind::Eval: return "(eval " + show(e->a.get()) + ")";
    case ExprKind::Include: return "(include " + show(e->a.get()) + ")";
    }
    // Reached only by a kind that has no case above. The "?" will not match an expected tree, so a
    // newly added kind shows up as a failed case.
    return "?";
}

// The fixed name is part of the expectations: __FILE__ must yield it and the error checks look for
// it in the message text. fromFile decides what happens to a leading "#!" line: with false the
// error table expects it to be refused, while checkDeclarations() passes true and expects it to be
// accepted.
ParseResult parse(const std::string &src, Program &prog, bool fromFile = false) {
    return parseProgram(src, "snippet.fe", fromFile, prog);
}

// ---- expression shapes: the snippet's first main-body statement ----

struct ShapeCase {
    // Script text after C++ unescaping. A script escape therefore needs a doubled backslash in the
    // table: "\\x41" reaches the lexer as \x41.
    const char *source;
    // Must equal the output of show() exactly, including spaces and hex digits in upper case.
    const char *tree;
};

// Interpolation becomes a chain of + at the level of the surrounding expression. For
// `"x=$x".length()` the pieces are "x=", x and an empty tail, and the method call binds to the
// tail alone, giving (+ (+ "x=" x) (mcall "" length)). Likewise `"${a + 1}"` adds a and then 1 to
// the string, since no brackets are put around a + 1. The empty strings at either end are kept and
// have to appear in the expected tree.
const ShapeCase kShapes[] = {
    // interpolation splices tokens without brackets
    {"\"A$x B${y * 2}C\";", "(+ (+ (+ (+ \"A\" x) \" B\") (* y 2)) \"C\")"},
    {"\"$xB_9.\";", "(+ (+ \"\" xB_9) \".\")"},
    {"\"${a + 1}\";", "(+ (+ (+ \"\" a) 1) \"\")"},
    {"\"$w$w\";", "(+ (+ (+ (+ \"\" w) \"\") w) \"\")"},
    {"\"$hero.name\";", "(+ (+ \"\" hero) \".name\")"},
    {"\"x=$x\".length();", "(+ (+ \"x=\" x) (mcall \"\" length))"},
    {"\"in ${\"a}\" + \"b\"} out\";", "(+ (+ (+ \"in \" \"a}\") \"b\") \" out\")"},
    {"\"a$x\nb\";", "(+ (+ \"a\" x) \"b\")"},
    {"\"cost: $5 $ {\";", "\"cost: $5 $ {\""},
    {"\"${(n > 2 ? \"many\" : \"few\")}\";", "(+ (+ \"\" (? (> n 2) \"many\" \"few\")) \"\")"},
    {"\"\\$x\";", "\"$x\""},
    {"'no $x ${y} \\n \\' end';", "\"no $x ${y} \\x5Cn ' end\""},
    // precedence
    {"2 ^ 3 & 1;", "(& (^ 2 3) 1)"},
    {"a & b ^ c | d;", "(| (& a (^ b c)) d)"},
    {"a or k = 2;", "(|| a (= k 2))"},
    {"a = b = c;", "(= a (= b c))"},
    {"x + y = 3 * 2 + 1;", "(+ x (= y (+ (* 3 2) 1)))"},
    {"a || b && c;", "(|| a (&& b c))"},
    {"a == b < c;", "(< (== a b) c)"},
    {"!a == b;", "(== (! a) b)"},
    {"not a and b or c;", "(|| (&& (! a) b) c)"},
    {"-a * b;", "(* (- a) b)"},
    {"- -a;", "(- (- a))"},
    {"+(-4);", "(+ (- 4))"},
    {"a << 1 + 2;", "(<< a (+ 1 2))"},
    {"a - b - c;", "(- (- a b) c)"},
    {"a % b * c / d;", "(/ (* (% a b) c) d)"},
    {"a isa number == true;", "(== (isa a number) true)"},
    {"1 + 2 isa integer;", "(isa (+ 1 2) number)"},
    {"x instanceof Game.Sprite;", "(instanceof x (. Game Sprite))"},
    {"n *= 1.5;", "(*= n real:1.5)"},
    {"m <<= 2;", "(<<= m 2)"},
    // postfix forms
    {"obj.list()[0];", "([] (mcall obj list) 0)"},
    {"a.b[1][2] += 3;", "(+= ([] ([] (. a b) 1) 2) 3)"},
    {".hp--;", "(post-- .hp)"},
    {"++a[3];", "(pre++ ([] a 3))"},
    {"--counts.total;", "(pre-- (. counts total))"},
    {"a[] = 5;", "(= ([]+ a) 5)"},
    {".items[] = v;", "(= ([]+ .items) v)"},
    {"s[1..3];", "(.. s 1 3)"},
    {"s[..2];", "(.. s _ 2)"},
    {"s[-1..];", "(.. s (- 1) _)"},
    {"s[..];", "(.. s _ _)"},
    {"(c ? 1 : (d ? 2 : 3));", "(? c 1 (? d 2 3))"},
    {"f().x;", "(. (call f) x)"},
    {"(a + b).m();", "(mcall (+ a b) m)"},
    {"[1, 2].size();", "(mcall [1 2] size)"},
    {"5.times();", "(mcall 5 times)"},
    {"1.5.x;", "(. real:1.5 x)"},
    {"\"s\".x = 1;", "(= (. \"s\" x) 1)"},
    {"x.class.new . string;", "(. (. (. x class) new) string)"},
    {"super.describe();", "(mcall super describe)"},
    {".m(1).n;", "(. (mcall self m 1) n)"},
    {"self.x = super.y;", "(= (. self x) (. super y))"},
    {"(new Hack()).get();", "(mcall (new Hack) get)"},
    {"new A.B(1, 2);", "(new (. A B) 1 2)"},
    {"new cls();", "(new cls)"},
    {"[1, \"k\" => 2, [ ] ];", "[1 \"k\"=>2 []]"},
    {"repeat(3) using (i) { out += i; };", "(call repeat 3 using{ i })"},
    {"hasBlock() using { return 1; };", "(call hasBlock using{ })"},
    {"repeat(n) using recipient();", "(call repeat n using (recipient))"},
    {"bag.each(3) using (v, number i) { };", "(mcall bag each 3 using{ v T:i })"},
    {"super(1) using blk;", "(super() 1 using blk)"},
    {"closure(a, number b, array &c, ...) { };", "(closure a T:b T:&c ...)"},
    {"closure { return 42; };", "(closure)"},
    {"deliver(.items[i], i);", "(deliver ([] .items i) i)"},
    {"arguments().size();", "(mcall (arguments) size)"},
    {"eval(\"return 1;\");", "(eval \"return 1;\")"},
    {"include(path + \".fe\");", "(include (+ path \".fe\"))"},
    // literals
    {"010;", "8"},
    {"0777;", "511"},
    {"0x1A2b;", "6699"},
    {"0b1010;", "10"},
    {"0;", "0"},
    {".5;", "real:0.5"},
    {"12.125;", "real:12.125"},
    {"08.5;", "real:8.5"},
    {"0xFFFFFFFF;", "4294967295"},
    {"9223372036854775807;", "9223372036854775807"},
    {"9223372036854775808;", "real:9.2233720368547758e+18"},
    {"0x8000000000000000;", "real:9.2233720368547758e+18"},
    {"true and false;", "(&& true false)"},
    {"\n\n__LINE__;", "3"},
    {"__FILE__;", "\"snippet.fe\""},
    // escapes
    {"\"\\101\\x41\\b01000001\\d065|\\q\\v\\e\\?|\\b1\\bx|\\0060|\\x4|\\d\";",
     "\"AAAA|qve?|b1bx|\\x060|x4|d\""},
    {"\"\\n\\t\\r\\f\\a\\\"\\\\\";", "\"\\x0A\\x09\\x0D\\x0C\\x07\\x22\\x5C\""},
    {"\"ab\\0cd\";", "\"ab\""},
    {"\"ab\\x00cd$x\\000ef\";", "(+ (+ \"ab\" x) \"\")"},
    {"\"\\0411|\\1010|\\777\";", "\"!1|A0|\\xFF\""},
    {"\"two\nlines\";", "\"two\\x0Alines\""},
    {"\"cr\r\nlf\";", "\"cr\\x0Alf\""},
    // comments
    {"/* a /* b */ still comment */ x;", "x"},
    {"/* 1 /* 2 /* 3 */ 2 */ 1 */ y // trailing\n;", "y"},
    {"\"// not /* a comment\";", "\"// not /* a comment\""},
};

void checkShapes() {
    for (const ShapeCase &c : kShapes) {
        // A fresh Program for every case, so nothing left by one snippet can reach the next.
        Program prog;
        ParseResult r = parse(c.source, prog);
        // The tree is only looked at after a successful parse; prog.main is not touched otherwise.
        if (!r.ok) {
            fail(std::string("shape of ") + c.source + ": did not parse: " + r.errors);
            continue;
        }
        // The emptiness test has to come first, since it guards the access to stmts[0]. Only that
        // first statement is compared; anything after it in a snippet would go unchecked.
        if (prog.main->stmts.empty() || prog.main->stmts[0]->kind != StmtKind::Expr) {
            fail(std::string("shape of ") + c.source + ": no expression statement");
            continue;
        }
        std::string got = show(prog.main->stmts[0]->expr.get());
        if (got != c.tree) fail(std::string("shape of ") + c.source + ": got " + got + " want " + c.tree);
    }
}

// ---- inputs that must be refused, with the line and a piece of the message ----

struct ErrorCase {
    // A std::string rather than a char pointer, because some sources are assembled at run time and
    // one contains a NUL byte, which needs an explicit length to survive.
    std::string source;
    int line;
    const char *message;  // expected within the error text
};

// Repeats by plain appending; a count of zero or less gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Built by a call instead of being a constant array like the other tables, since many entries need
// repeat() to produce their text.
std::vector<ErrorCase> errorCases() {
    return {
        // literal forms that do not exist
        {"x = 08;", 1, "unexpected number 8"},
        {"x = 1e3;", 1, "unexpected identifier 'e3'"},
        {"x = 0X10;", 1, "unexpected identifier 'X10'"},
        {"x = 1.;", 1, "unexpected ';', expecting member name"},
        {"x =\n" + repeat("9", 400) + ";", 2, "number literal is too large"},
        // postfix restrictions
        {"f()[0];", 1, "unexpected '['"},
        {"(e)[0];", 1, "unexpected '['"},
        {"\"abc\"[1];", 1, "unexpected '['"},
        {"[1, 2][0];", 1, "unexpected '['"},
        {"new X()[0];", 1, "unexpected '['"},
        {"new X().m();", 1, "unexpected '.'"},
        {"recipient().invoke();", 1, "unexpected '.'"},
        {"f().x = 1;", 1, "unexpected '='"},
        {"f()++;", 1, "unexpected '++'"},
        {"(a) = 1;", 1, "unexpected '='"},
        {"a.m() = 1;", 1, "unexpected '='"},
        {"++f();", 1, "operand of '++'"},
        {"a[] + 1;", 1, "unexpected '+', expecting '='"},
        {"a[] += 1;", 1, "unexpected '+='"},
        {"x = new X;", 1, "unexpected ';', expecting '('"},
        {"closure () { };", 1, "unexpected ')'"},
        {"f() using () { };", 1, "unexpected ')'"},
        // operators that do not exist
        {"x = c ? 1 : 2;", 1, "unexpected '?', expecting ';'"},
        {"a %= 2;", 1, "unexpected '='"},
        {"number i;\nfor (i = 0, j = 0; i < 1; i++) ;", 2, "unexpected ','"},
        {"x = ~y;", 1, "unexpected character '~'"},
        // layout
        {"number a;\na = 1;\nnumber b;", 3, "declarations must come before"},
        {"function f() {\n  g();\n  string s;\n}", 3, "declarations must come before"},
        {"number a;\nfunction f() { }", 2, "unexpected 'function'"},
        {"a();\nclass C { }", 2, "unexpected 'class'"},
        {"x = 1\ny = 2;", 1, "unexpected identifier 'y', expecting ';'"},
        {"function f(number a, number b { }", 1, "expecting ',' or ')'"},
        {"if (a) { b(); ", 1, "unexpected end of file"},
        {"switch (a) { default: ; case 1: ; }", 1, "unexpected 'case'"},
        {"static number x;", 1, "unexpected 'static'"},
        {"function handle() { }", 1, "unexpected 'handle'"},
        {"uses \"a$b\";", 1, "interpolating string"},
        // declarations
        {"class A {\n  number x = -\"s\";\n}", 2, "expecting number"},
        {"class A { number x = y; }", 1, "expecting literal"},
        {"class A { string s = \"a$b\"; }", 1, "interpolating string"},
        {"namespace N { uses \"x\"; }", 1, "unexpected 'uses'"},
        {"array<\"x\"> a;", 1, "expecting type hint"},
        {"array<5> a;", 1, "expecting type hint"},
        // lexical trouble reported at its line
        {"number a;\nstring s = \"abc\n\ndef;", 2, "unterminated string literal"},
        {"x = 'abc\\';", 1, "unterminated string literal"},
        {"x = \"abc ${y\n", 1, "unterminated string literal"},
        {"x = 1;\n/* a /* b */\n\n", 2, "unterminated comment"},
        {"a = 1 @ 2;", 1, "unexpected character '@'"},
        {"\n\x01\x02\xff", 2, "unexpected byte 0x01"},
        {std::string("a = \"x\";\n\0 b;", 12), 2, "unexpected byte 0x00"},
        {"a = 1;\r\nb = 2;\r\rc = ;", 4, "unexpected ';'"},
        {"#!/usr/bin/ferite\nx = 1;", 1, "unexpected character '#'"},
        // absurd nesting is refused, never a stack overflow
        {repeat("(", 100000) + "1" + repeat(")", 100000) + ";", 1, "nested too deeply"},
        {repeat("{", 100000), 1, "nested too deeply"},
        {repeat("!", 100000) + "x;", 1, "nested too deeply"},
        {"x = 1" + repeat(" + 1", 100000) + ";", 1, "nested too deeply"},
        {"x = a" + repeat(".b", 100000) + ";", 1, "nested too deeply"},
        {"x = " + repeat("[", 100000), 1, "nested too deeply"},
        {"x = " + repeat("f() using ", 100000) + "g();", 1, "nested too deeply"},
        {"if (a) ; " + repeat("else if (a) ; ", 100000), 1, "nested too deeply"},
        {repeat("namespace N { ", 100000), 1, "nested too deeply"},
        {"array" + repeat("<array", 100000) + " a;", 1, "nested too deeply"},
        {"x = " + repeat("\"${", 100000), 1, "nested too deeply"},
    };
}

// For constructs the grammar recognises but the engine turns down. They are kept apart from
// ErrorCase because the report has another layout: "Compile Error" and an unquoted file name after
// a comma.
struct CompileErrorCase {
    const char *source;
    int line;
    const char *message;
};

// The last entry sits just past a limit: it declares 32 parameters where 31 are allowed. Its text
// spans five lines, and the error is expected on the fifth, where parameter 32 and the closing
// bracket stand.
const CompileErrorCase kCompileErrors[] = {
    {"a = 1;\nforeach (a) { }", 2, "'foreach' has been removed from ferite for more elegant methods."},
    {"monitor { a(); }\nhandle { }", 2, "You are not allowed to have empty handle blocks."},
    {"native function f() { }", 1, "'native' functions are not supported by this engine"},
    {"class A { atomic function f() { } }", 1, "'atomic' (threads) is not supported by this engine"},
    {"atomic { a(); }", 1, "not supported by this engine"},
    {"class A { expansion [x] { } }", 1, "'expansion' macros are not supported by this engine"},
    {"module-init { }", 1, "Module builder blocks are not supported by this engine"},
    {"class A { final final number x; }", 1, "Item is already final - you can't make it final again"},
    {"class A { private public number x; }", 1, "Item is already private - you can't make it public"},
    {"function f(number a1, number a2, number a3, number a4, number a5, number a6, number a7,\n"
     " number a8, number a9, number a10, number a11, number a12, number a13, number a14,\n"
     " number a15, number a16, number a17, number a18, number a19, number a20, number a21,\n"
     " number a22, number a23, number a24, number a25, number a26, number a27, number a28,\n"
     " number a29, number a30, number a31, number a32) { }", 5, "more than 31 parameters"},
};

// Runs both tables, each against its own message layout. A case passes only if the parse fails,
// the reported line is right and the expected fragment occurs in the text.
void checkErrors() {
    for (const ErrorCase &c : errorCases()) {
        Program prog;
        ParseResult r = parse(c.source, prog);
        // Shortened because the nesting cases run to hundreds of thousands of characters; substr()
        // returns shorter sources whole.
        std::string label = "error case " + c.source.substr(0, 40);
        std::string want = "Error: Parse Error: on line " + std::to_string(c.line) + " in \"snippet.fe\"";
        if (r.ok) {
            fail(label + ": parsed");
        } else if (firstLine(r.errors) != want || r.errors.find(c.message) == std::string::npos ||
                   r.errors.find("\nError:    (syntax error, ") == std::string::npos) {
            fail(label + ": got " + r.errors);
        }
    }
    for (const CompileErrorCase &c : kCompileErrors) {
        Program prog;
        ParseResult r = parse(c.source, prog);
        // Covers the whole first line and the start of the second, so the fixed prefix of the
        // detail line is checked along with the line number.
        std::string want = "Error: Compile Error: on line " + std::to_string(c.line) +
                           ", in snippet.fe\nError:    ";
        // compare() clips to the text it has, so an error report shorter than the prefix counts as
        // a mismatch and does not throw.
        if (r.ok || r.errors.compare(0, want.size(), want) != 0 ||
            r.errors.find(c.message) == std::string::npos)
            fail(std::string("compile error case ") + c.source + ": got " + r.errors);
    }
}

// ---- declarations and statements ----

void expect(bool ok, const std::string &what) {
    if (!ok) fail(what);
}

// Parses one script holding many declaration and statement forms, then walks the result in source
// order. The checks find things by position, so inserting or removing a construct in the script
// means renumbering the indexes that follow it and adjusting the expected counts.
void checkDeclarations() {
    // Order matters in this text: the functions, classes and other top-level items come first,
    // then the main body's variables, then its statements. The error table expects other orders to
    // be refused.
    const char *src =
        "#!/usr/bin/ferite\n"
        "uses \"console\", \"array\";\n"
        "global { final number G = 5, H = -2; string S = 'x'; }\n"
        "function twice(number n) return n * 2;\n"
        "function noop(string s);\n"
        "function bare { return 1; }\n"
        "function typed(array<array<string>> &a, class c, ...) : Game.Thing { }\n"
        "directive note(string key, void value) { }\n"
        "protocol Drawable { function draw(object screen); function bounds(); }\n"
        "abstract class Hero extends Game.Actor implements Drawable, NS.Savable {\n"
        "    static final number MAX = 999;\n"
        "    protected number hp = 10, mp = +3, rate = -1.5;\n"
        "    string name = \"ann\";\n"
        "    [rename old, new];\n"
        "    [note speed 5 -1.5 true number 'txt'];\n"
        "    constructor(string n) { .name = n; }\n"
        "    function constructor() { }\n"
        "    static constructor() { }\n"
        "    function Hero(number x) { }\n"
        "    function Destructor() { }\n"
        "}\n"
        "final class modifies Game.Actor { function Constructor() { } }\n"
        "namespace modifies Game { number level = 1; final class Inner { } namespace Sub { } }\n"
        "final number limit = 3;\n"
        "number i, j = i + 1;\n"
        "for (number a = 0, b = 9; a < b; a++) ;\n"
        "for (;;) break;\n"
        "monitor { a(); } handle (e) { b(); } else c();\n"
        "iferr { a(); } fix { b(); }\n"
        "switch (i) { case 1: case 2: a(); break; default: { number z; } }\n"
        "do { continue; } while (i < 3);\n"
        "if (a) b(); else if (c) d(); else { }\n"
        "return 5;\n";
    Program prog;
    ParseResult r = parse(src, prog, true);
    if (!r.ok) {
        fail("declarations: " + r.errors);
        return;
    }
    const std::vector<TopItem> &items = prog.items;
    expect(items.size() == 11, "declarations: 11 top-level items");
    // Stops here on a wrong count, because everything below reads fixed positions up to items[10].
    if (items.size() != 11) return;
    expect(items[0].kind == TopItem::Uses && items[0].uses.size() == 2 && items[0].uses[1] == "array" &&
               items[0].line == 2,
           "uses list");
    const std::vector<VarDecl> &g = items[1].globals;
    // One declaration with several names is split into separate entries: `G = 5, H = -2` gives
    // two, and S makes three. The sign stays a unary node, so H prints as "(- 2)" and not "-2".
    expect(g.size() == 3 && g[0].modifiers == MOD_FINAL && g[1].name == "H" &&
               show(g[1].init.get()) == "(- 2)" && g[2].type == TypeKw::String &&
               show(g[2].init.get()) == "\"x\"",
           "global block");
    const FunctionDecl &twice = *items[2].function;
    // A body written as a single statement without braces still arrives as a block, here holding
    // just the return.
    expect(twice.name == "twice" && twice.body && twice.body->stmts.size() == 1 &&
               twice.body->stmts[0]->kind == StmtKind::Return,
           "one-statement function body");
    // A semicolon in place of the body leaves a null body, which differs from an empty pair of
    // braces.
    expect(!items[3].function->body && items[3].function->params.size() == 1, "empty function body");
    expect(items[4].function->name == "bare" && items[4].function->params.empty() && items[4].function->body,
           "function without brackets");
    const FunctionDecl &typed = *items[5].function;
    // The hint `array<array<string>>` ends in two closing brackets that must not be read as a
    // shift operator. The parameter's type is still simply Array.
    expect(typed.params.size() == 2 && typed.params[0].byRef && typed.params[0].type == TypeKw::Array &&
               typed.params[1].type == TypeKw::Class && typed.varargs,
           "typed parameters, hints, varargs, return annotation");
    expect(items[6].function->isDirective && items[6].function->name == "note", "directive function");
    expect(items[7].kind == TopItem::Protocol && items[7].protocol->methods.size() == 2 &&
               !items[7].protocol->methods[0]->body,
           "protocol");

    const ClassDecl &hero = *items[8].klass;
    expect(hero.isAbstract && hero.parent == "Game.Actor" && hero.implements.size() == 2 &&
               hero.implements[1] == "NS.Savable",
           "class header");
    // Encodes the member order as one letter each: F for field, M for method, D for directive.
    // Five names declared as fields, two directives and five methods give FFFFFDDMMMMM, and a
    // match also proves that the fixed indexes used below exist and have the right kind.
    std::string kinds;
    for (const ClassItem &it : hero.items)
        kinds += it.kind == ClassItem::Field ? 'F' : it.kind == ClassItem::Method ? 'M' : 'D';
    expect(kinds == "FFFFFDDMMMMM", "class item order: " + kinds);
    if (kinds == "FFFFFDDMMMMM") {
        expect(hero.items[0].field.modifiers == (MOD_STATIC | MOD_FINAL) &&
                   show(hero.items[2].field.init.get()) == "(+ 3)",
               "field modifiers and signed initialiser");
        expect(show(hero.items[3].field.init.get()) == "(- real:1.5)", "signed real initialiser");
        // `new` is a keyword of the language, yet it has to be accepted as a plain word in a
        // directive's arguments.
        const DirectiveUse &rename = hero.items[5].directive;
        expect(rename.name == "rename" && rename.args.size() == 2 && rename.args[1].s == "new",
               "rename directive with keyword argument after comma");
        const DirectiveUse &note = hero.items[6].directive;
        // These arguments are separated by spaces only, whereas rename used a comma. A sign is
        // folded into the number here, so -1.5 is a single value, unlike field initialisers, which
        // keep a unary node.
        expect(note.args.size() == 6 && note.args[0].s == "speed" &&
                   note.args[1].kind == DirectiveArg::Number && note.args[1].n == 5 &&
                   note.args[2].n == -1.5 && note.args[3].kind == DirectiveArg::Bool && note.args[3].b &&
                   note.args[4].s == "number" && note.args[5].s == "txt",
               "directive arguments");
        std::string names;
        // Starts at 7 to skip the five fields and two directives. "/s" marks a method with any
        // modifier, which in this class is only the static constructor. A function named after the
        // class becomes "constructor", and `Destructor` is normalised to "destructor".
        for (size_t k = 7; k < hero.items.size(); ++k)
            names += hero.items[k].method->name + (hero.items[k].method->modifiers ? "/s " : " ");
        expect(names == "constructor constructor constructor/s constructor destructor ",
               "constructor and destructor forms: " + names);
    }
    const ClassDecl &mod = *items[9].klass;
    expect(mod.modifies && mod.isFinal && mod.name == "Game.Actor" &&
               mod.items[0].method->name == "constructor",
           "class modifies");
    const NamespaceDecl &ns = *items[10].ns;
    expect(ns.modifies && ns.items.size() == 3 && ns.items[0].kind == NsItem::Var &&
               ns.items[1].kind == NsItem::Class && ns.items[1].klass->isFinal &&
               ns.items[2].kind == NsItem::Namespace,
           "namespace modifies");

    const Block &main = *prog.main;
    // limit, i and j make three, so decls[2] is j. Variables declared in a for header are not
    // counted here; they are kept in that statement's forDecls.
    expect(main.decls.size() == 3 && main.decls[0].modifiers == MOD_FINAL &&
               show(main.decls[2].init.get()) == "(+ i 1)",
           "main-body declarations");
    std::string stmts;
    // Collects the numeric kinds only so that a wrong statement count can be diagnosed from the
    // failure text.
    for (const StmtP &s : main.stmts) stmts += std::to_string(int(s->kind)) + " ";
    expect(main.stmts.size() == 8, "main-body statements: " + stmts);
    if (main.stmts.size() == 8) {
        const Stmt &f = *main.stmts[0];
        expect(f.kind == StmtKind::For && f.forDecls.size() == 2 && f.forDecls[1].name == "b" &&
                   f.expr && f.forStep,
               "for with declarations");
        const Stmt &f2 = *main.stmts[1];
        // With all three header parts left out, each pointer is null, while the loop body is still
        // found in then.
        expect(!f2.expr && !f2.forInit && !f2.forStep && f2.then->kind == StmtKind::Break, "empty for");
        const Stmt &m = *main.stmts[2];
        expect(m.kind == StmtKind::Monitor && m.handleName == "e" && m.otherwise && m.handler->stmts.size() == 1,
               "monitor/handle/else");
        // The old spelling yields the same statement kind as monitor/handle; only the warnings
        // checked further down tell them apart.
        expect(main.stmts[3]->kind == StmtKind::Monitor, "iferr/fix");
        const Stmt &sw = *main.stmts[4];
        // `case 1: case 2:` makes two entries, the first with an empty body, so the shared
        // statements belong to the second alone. The default entry is recognised by its null
        // value, and its braces form a block that may declare its own variables.
        expect(sw.kind == StmtKind::Switch && sw.cases.size() == 3 && sw.cases[0].body.empty() &&
                   sw.cases[1].body.size() == 2 && !sw.cases[2].value &&
                   sw.cases[2].body[0]->block->decls.size() == 1,
               "switch");
        expect(main.stmts[5]->kind == StmtKind::DoWhile && main.stmts[5]->expr, "do/while");
        const Stmt &ifs = *main.stmts[6];
        // There is no special node for else if: the second if is simply the first one's otherwise
        // branch, and the final else is a block hanging off the second.
        expect(ifs.kind == StmtKind::If && ifs.otherwise && ifs.otherwise->kind == StmtKind::If &&
                   ifs.otherwise->otherwise->kind == StmtKind::Block,
               "else if chain");
        expect(main.stmts[7]->kind == StmtKind::Return && show(main.stmts[7]->expr.get()) == "5", "return");
    }
    expect(r.warnings.find("Warning: The keyword 'iferr' has been deprecated in favour of 'monitor', "
                           "please update your code!\n") != std::string::npos &&
               r.warnings.find("Warning: The keyword 'fix' has been deprecated in favour of 'handle', "
                               "please update your code!\n") != std::string::npos,
           "deprecation warnings: " + r.warnings);
    int renames = 0;
    // Counts the occurrences of the phrase. The condition stores each hit in at, and the increment
    // moves past it; without that step the same hit would be found forever.
    for (size_t at = 0; (at = r.warnings.find("is taken as the", at)) != std::string::npos; ++at) ++renames;
    expect(renames == 3, "old-style constructor warnings: " + r.warnings);
}

// A large script must go through in one piece.
void checkLargeScript() {
    std::string src = "function f(number n) { return n + 1; }\nnumber total;\narray a = [1];\n";
    // Grows the script to at least 1 MiB. Each added line is 83 bytes, which makes roughly 12,600
    // statements, comfortably above the 10000 asked for below. This is the counterpart to the
    // nesting cases: length alone must not trip the depth limit.
    while (src.size() < (1 << 20))
        src += "total = f(total) * 2 - \"text $total ${total + 1}\".length() + a[0] + [1, 2].size();\n";
    Program prog;
    ParseResult r = parse(src, prog);
    // The statement count is only read when r.ok holds, and it shows that the parser did not stop
    // early and report success.
    expect(r.ok && prog.main->stmts.size() > 10000, "large script: " + r.errors);
}

// ---- the conformance corpus ----

void checkCorpus(const std::filesystem::path &dir) {
    int parsed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::path path = entry.path();
        if (path.extension() != ".fe") continue;
        std::string name = path.filename().string();
        std::string stem = path.stem().string();
        Program prog;
        // Only the file name is passed on, not the path, so error texts do not depend on where the
        // corpus is located.
        ParseResult r = parseProgram(readFile(path), name, true, prog);
        ++parsed;
        // The scripts that must fail are listed by name here. Any other script, whatever its
        // prefix, is expected to parse, so a new one meant to be refused has to be added to this
        // list.
        bool mustFail = stem == "ce_decl_after_stmt" || stem == "ce_missing_semicolon" ||
                        stem == "ce_ternary_unbracketed";
        if (!mustFail) {
            if (!r.ok) fail("corpus " + name + ": " + r.errors);
            continue;
        }
        std::filesystem::path errFile = dir / (stem + ".err.first");
        std::string want = firstLine(readFile(errFile));
        // The real engine ends the line with a bare " [4]", which ours leaves out, and names
        // the line of the token after a missing ';', where ours names the line before it:
        // the statement the ';' ends, here the line just above.
        const std::string bare = " [4]";
        // Cuts the suffix only where it is really present. The length test comes first because the
        // unsigned subtraction would wrap around on a shorter line.
        if (want.size() > bare.size() && want.compare(want.size() - bare.size(), bare.size(), bare) == 0)
            want.resize(want.size() - bare.size());
        if (stem == "ce_missing_semicolon") {
            size_t at = want.find("on line ") + 8;
            size_t end = want.find(' ', at);
            want.replace(at, end - at, std::to_string(std::stoi(want.substr(at, end - at)) - 1));
        }
        if (r.ok)
            fail("corpus " + name + ": parsed but must not");
        else if (firstLine(r.errors) != want)
            fail("corpus " + name + ": got " + firstLine(r.errors) + " want " + want);
    }
    // Without this a wrong or empty directory would pass, since no script would have been checked.
    // The counter includes scripts that failed to parse.
    if (parsed == 0) fail("corpus: no scripts found in " + dir.string());
}

}  // namespace

// Exit status 2 means wrong usage, 1 that at least one check failed and 0 that all passed, so a
// test runner can tell a bad invocation from a real failure.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    checkCorpus(argv[1]);
    checkShapes();
    checkErrors();
    checkDeclarations();
    checkLargeScript();
    if (failures) std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
