// Turns script text into a flat token list. String interpolation is resolved here by
// splicing tokens ("a$x" becomes "a" + x + ""), so the parser never sees `$`.
#pragma once
#include <string>
#include <vector>

namespace fe {

enum class Tok : unsigned char {
    Eof, Error, Ident, Int, Real, Str, True, False,
    // keywords
    Abstract, Arguments, Array, Atomic, Boolean, Break, Case, Class, Closure, Constructor,
    Continue, Default, Deliver, Destructor, Directive, Do, Else, Eval, Expansion, Extends,
    Final, Float, For, Foreach, Function, Global, Handle, If, Implements, Include, Instanceof,
    Integer, Isa, Modifies, Monitor, Namespace, Native, New, Number, Object, Private,
    Protected, Protocol, Public, Raise, Recipient, Return, Self, Static, String, Super,
    Switch, Undefined, Uses, Using, Void, While,
    Builder,  // module-init, module-header, ...
    // operators and punctuation
    Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, ShlAssign, ShrAssign,
    AndAssign, OrAssign, XorAssign,
    Eq, Ne, Lt, Le, Gt, Ge,
    Plus, Minus, Star, Slash, Percent, Inc, Dec, Bang, AndAnd, OrOr, Amp, Pipe, Caret, Shl, Shr,
    Dot, DotDot, Ellipsis, Arrow, Comma, Semi, Colon, Question,
    LParen, RParen, LBracket, RBracket, LBrace, RBrace,
};

struct Token {
    Tok kind = Tok::Eof;
    bool spliced = false;   // Str: one piece of an interpolating string literal
    int line = 0;
    long long ival = 0;     // Int
    double rval = 0;        // Real
    std::string text;       // Ident name, Str bytes, keyword spelling, Error message
};

// Tokenises the whole script. The list always ends with Tok::Eof, or with a Tok::Error
// token (carrying the message and line) at the first lexical error.
// Deprecation warnings are appended to `warnings`.
void lexScript(const std::string &source, const std::string &filename, bool fromFile,
               std::vector<Token> &out, std::string &warnings);

// How a token is named in syntax error messages: "';'", "identifier 'x'", "end of file".
std::string describeToken(const Token &t);
const char *tokenSpelling(Tok k);

}  // namespace fe
