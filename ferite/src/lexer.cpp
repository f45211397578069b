/*
 * Turns script source into a flat list of tokens and words tokens for messages. lexScript evens
 * out line ends, skips a leading `#` line of a file and runs a Lexer, whose main loop picks a
 * scanner by the first character of each token. An interpolated string becomes ordinary tokens,
 * its pieces and expressions joined by Plus, with the code in "${...}" lexed by calling the same
 * loop again. The first error adds an Error token and throws LexFailure, which ends the run, so
 * the list closes with either Eof or Error. The scanners share the read position, the line counter
 * and the flag that a dot came last.
 */
#include "lexer.h"

#include <charconv>
#include <system_error>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace fe {
namespace {

// Interpolations nest through the lexer's own recursion ("${"${"..."}"}"), so bound it.
const int kMaxInterpolationDepth = 32;

struct Keyword {
    const char *word;
    Tok kind;
};

// Several words may share a kind, and some share one with an operator: `and` gives the same token
// as `&&`. tokenSpelling returns the first entry of a kind, so the order here decides which word
// it shows.
const Keyword kKeywords[] = {
    {"abstract", Tok::Abstract}, {"and", Tok::AndAnd}, {"arguments", Tok::Arguments},
    {"array", Tok::Array}, {"atomic", Tok::Atomic}, {"boolean", Tok::Boolean},
    {"break", Tok::Break}, {"case", Tok::Case}, {"class", Tok::Class},
    {"closure", Tok::Closure}, {"constructor", Tok::Constructor}, {"continue", Tok::Continue},
    {"default", Tok::Default}, {"deliver", Tok::Deliver}, {"destructor", Tok::Destructor},
    {"directive", Tok::Directive}, {"do", Tok::Do}, {"else", Tok::Else}, {"eval", Tok::Eval},
    {"expansion", Tok::Expansion}, {"extends", Tok::Extends}, {"false", Tok::False},
    {"final", Tok::Final}, {"fix", Tok::Handle}, {"float", Tok::Float}, {"for", Tok::For},
    {"foreach", Tok::Foreach}, {"function", Tok::Function}, {"global", Tok::Global},
    {"handle", Tok::Handle}, {"if", Tok::If}, {"iferr", Tok::Monitor},
    {"implements", Tok::Implements}, {"include", Tok::Include},
    {"instanceof", Tok::Instanceof}, {"integer", Tok::Integer}, {"isa", Tok::Isa},
    {"modifies", Tok::Modifies}, {"monitor", Tok::Monitor}, {"namespace", Tok::Namespace},
    {"native", Tok::Native}, {"new", Tok::New}, {"not", Tok::Bang}, {"number", Tok::Number},
    {"object", Tok::Object}, {"or", Tok::OrOr}, {"private", Tok::Private},
    {"protected", Tok::Protected}, {"protocol", Tok::Protocol}, {"public", Tok::Public},
    {"raise", Tok::Raise}, {"recipient", Tok::Recipient}, {"return", Tok::Return},
    {"self", Tok::Self}, {"static", Tok::Static}, {"string", Tok::String},
    {"super", Tok::Super}, {"switch", Tok::Switch}, {"true", Tok::True},
    {"undefined", Tok::Undefined}, {"uses", Tok::Uses}, {"using", Tok::Using},
    {"void", Tok::Void}, {"while", Tok::While},
};

// Built on first use. The keys are views of the string literals above, which live as long as the
// program, so a lookup needs no string of its own.
const std::unordered_map<std::string_view, Tok> &keywordTable() {
    static const std::unordered_map<std::string_view, Tok> table = [] {
        std::unordered_map<std::string_view, Tok> m;
        for (const Keyword &k : kKeywords) m.emplace(k.word, k.kind);
        return m;
    }();
    return table;
}

// What may follow `module-` to form a single Builder token.
const char *const kBuilderSuffixes[] = {"init", "deinit", "register", "unregister", "header",
                                        "flags"};

// Plain ASCII ranges, independent of the locale; a byte above 127 is not part of a name.
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isBinary(char c) { return c == '0' || c == '1'; }
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the digit: whatever is not 0-9 or a-f is taken for A-F. It serves
// the smaller bases too, whose digits are a subset.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Carries nothing, since fail() has already put the message and line into the Error token.
struct LexFailure {};

// Keeps pointers into the text and references to the caller's file name, token list and warnings,
// so all of them must outlive run().
class Lexer {
public:
    Lexer(const char *begin, const char *end, const std::string &filename,
          std::vector<Token> &out, std::string &warnings)
        : p_(begin), end_(end), filename_(filename), out_(out), warnings_(warnings) {}

    // After a failure no Eof follows: the tokens read so far stay, and the Error token is the
    // last.
    void run() {
        try {
            code(false, 0);
            push(Tok::Eof);
        } catch (const LexFailure &) {
        }
    }

private:
    const char *p_;
    const char *end_;
    const std::string &filename_;
    std::vector<Token> &out_;
    std::string &warnings_;
    int line_ = 1;
    int interpolationDepth_ = 0;
    // True when the last token pushed was a single dot, so that word() takes a member name such as
    // `x.class` as an identifier instead of a keyword.
    bool afterDot_ = false;

    // Takes the line as an argument because an unterminated string or comment is reported where it
    // began, not at the end of input where it is noticed.
    [[noreturn]] void fail(int line, std::string message) {
        Token t;
        t.kind = Tok::Error;
        t.line = line;
        t.text = std::move(message);
        out_.push_back(std::move(t));
        throw LexFailure();
    }

    // The reference returned is good only until the next push, which may move the vector's
    // storage; callers fill in the token at once.
    Token &push(Tok kind, int line) {
        out_.emplace_back();
        Token &t = out_.back();
        t.kind = kind;
        t.line = line;
        afterDot_ = kind == Tok::Dot;
        return t;
    }
    Token &push(Tok kind) { return push(kind, line_); }

    // Past the end this reads as NUL, which lets the scanners look ahead without a bounds check. A
    // NUL byte in the source looks the same, so the end itself is tested by comparing `p_` with
    // `end_`.
    char at(size_t ahead) const {
        return p_ + ahead < end_ ? p_[ahead] : '\0';
    }
    bool more(size_t ahead) const { return p_ + ahead < end_; }

    // Lexes code until the end of input, or (inside "${") until the first `}`.
    void code(bool interpolation, int stringLine) {
        for (;;) {
            skipBlanksAndComments();
            if (p_ == end_) {
                if (interpolation) fail(stringLine, "unterminated string literal");
                return;
            }
            char c = *p_;
            // The closing brace is consumed without a token. A `}` inside a nested string or
            // comment does not end the interpolation, because the scanners for those consume it
            // first.
            if (interpolation && c == '}') {
                ++p_;
                return;
            }
            if (isIdentStart(c)) {
                word();
            } else if (isDigit(c) || (c == '.' && isDigit(at(1)))) {
                // A dot starts a number only when a digit follows, so `.5` comes here while `.`
                // and `..` go to punctuation().
                number();
            } else if (c == '"') {
                doubleQuoted();
            } else if (c == '\'') {
                singleQuoted();
            } else {
                punctuation();
            }
        }
    }

    void skipBlanksAndComments() {
        while (p_ < end_) {
            char c = *p_;
            if (c == ' ' || c == '\t') {
                ++p_;
            } else if (c == '\n') {
                ++line_;
                ++p_;
            } else if (c == '/' && at(1) == '/') {
                const void *nl = std::memchr(p_, '\n', end_ - p_);
                // Stops at the newline rather than after it, so that the branch above counts the
                // line.
                p_ = nl ? static_cast<const char *>(nl) : end_;
            } else if (c == '/' && at(1) == '*') {
                blockComment();
            } else {
                return;
            }
        }
    }

    void blockComment() {
        int startLine = line_;
        int depth = 1;
        p_ += 2;
        while (depth > 0) {
            if (p_ == end_) fail(startLine, "unterminated comment");
            char c = *p_;
            // `//*` inside a comment opens no level: the `/` after a `/` is
            // taken as plain text, so `/* toggle //*/` ends at its `*/`.
            if (c == '/' && at(1) == '*' && p_[-1] != '/') {
                ++depth;
                p_ += 2;
            } else if (c == '*' && at(1) == '/') {
                --depth;
                p_ += 2;
            } else {
                if (c == '\n') ++line_;
                ++p_;
            }
        }
    }

    // Also called for `$name` inside a string, so a keyword written there gives its keyword token.
    // Expects `p_` on a character that can start a name.
    void word() {
        const char *start = p_;
        while (p_ < end_ && isIdentChar(*p_)) ++p_;
        std::string_view w(start, p_ - start);
        // Tested before everything else, so `__LINE__`, `module` and the keywords are all plain
        // names after a dot.
        if (afterDot_) {
            push(Tok::Ident).text.assign(w);
            return;
        }
        // The hyphen cannot be part of a name, so the word has stopped at `module` and the suffix
        // is matched by looking ahead. The character after it must not continue a name:
        // `module-init` is one token, but `module-initial` becomes `module`, `-` and `initial`.
        if (w == "module" && at(0) == '-') {
            for (const char *suffix : kBuilderSuffixes) {
                size_t n = std::strlen(suffix);
                // The strict comparison leaves room for the hyphen as well: `-init` at the very
                // end has 5 bytes left against a suffix of 4.
                if (size_t(end_ - p_) > n && std::memcmp(p_ + 1, suffix, n) == 0 &&
                    !isIdentChar(at(n + 1))) {
                    p_ += n + 1;
                    push(Tok::Builder).text.assign(start, p_ - start);
                    return;
                }
            }
        }
        if (w == "__LINE__") {
            push(Tok::Int).ival = line_;
            return;
        }
        if (w == "__FILE__") {
            push(Tok::Str).text = filename_;
            return;
        }
        auto it = keywordTable().find(w);
        if (it == keywordTable().end()) {
            push(Tok::Ident).text.assign(w);
            return;
        }
        // The old words still work: they only add a warning and give the same kind as their
        // replacements.
        if (w == "iferr" || w == "fix") {
            warnings_ += "Warning: The keyword '" + std::string(w) +
                         "' has been deprecated in favour of '" +
                         (w == "fix" ? "handle" : "monitor") + "', please update your code!\n";
        }
        // The text keeps the word as written, so describeToken can quote `and` although its kind
        // is that of `&&`.
        push(it->second).text.assign(w);
    }

    // Longest match among: [0-9]*\.[0-9]+, 0x[hex]+, 0b[01]+, 0[0-7]+, 0, [1-9][0-9]*.
    void number() {
        // Measures the text both as a real and as an integer, then takes the longer. `012.5` is 5
        // characters as a real and 3 as octal, so it is the real 12.5; `0x1F` has no real form, as
        // the digits stop at `x`.
        const char *s = p_;
        const char *q = s;
        while (q < end_ && isDigit(*q)) ++q;
        size_t realLen = 0;
        if (q + 1 < end_ && *q == '.' && isDigit(q[1])) {
            const char *r = q + 1;
            while (r < end_ && isDigit(*r)) ++r;
            realLen = r - s;
        }
        int base = 10;
        const char *digits = s;
        size_t intLen = 0;
        // A prefix counts only with a valid digit behind it; `0x` followed by anything else is the
        // integer 0 and then a name starting with `x`.
        if (*s == '0' && at(1) == 'x' && isHex(at(2))) {
            base = 16;
            digits = s + 2;
        } else if (*s == '0' && at(1) == 'b' && isBinary(at(2))) {
            base = 2;
            digits = s + 2;
        } else if (*s == '0' && isOctal(at(1))) {
            base = 8;
            digits = s + 1;
        }
        // False only for a number that starts with its dot, which leaves the integer length at 0
        // and lets the real win.
        if (isDigit(*s)) {
            const char *e = digits;
            if (base == 16) {
                while (e < end_ && isHex(*e)) ++e;
            } else if (base == 2) {
                while (e < end_ && isBinary(*e)) ++e;
            } else if (base == 8) {
                while (e < end_ && isOctal(*e)) ++e;
            } else if (*s == '0') {
                // A zero not followed by an octal digit stands alone, so `09` gives two tokens, 0
                // and 9.
                e = s + 1;
            } else {
                while (e < end_ && isDigit(*e)) ++e;
            }
            intLen = e - s;
        }
        if (realLen > intLen) {
            p_ = s + realLen;
            real(s, p_);
        } else {
            p_ = s + intLen;
            integer(s, digits, p_, base);
        }
    }

    // from_chars reports overflow instead of yielding infinity.
    double decimal(const char *s, const char *e) {
        double v = 0;
        if (std::from_chars(s, e, v).ec == std::errc::result_out_of_range)
            fail(line_, "number literal is too large");
        return v;
    }

    void real(const char *s, const char *e) { push(Tok::Real).rval = decimal(s, e); }

    // Integer literals keep their full value; one beyond the 64-bit range becomes a real.
    void integer(const char *s, const char *digits, const char *e, int base) {
        uint64_t v = 0;
        bool overflow = false;
        for (const char *d = digits; d < e; ++d) {
            uint64_t digit = hexValue(*d);
            // The test is rearranged so that it cannot overflow itself. In base 10 with v =
            // 922337203685477580, a next digit of 7 gives the limit 922337203685477580 and fits,
            // making INT64_MAX; a digit of 8 lowers the limit to 922337203685477579, and the
            // literal becomes a real. A minus sign is a token of its own and plays no part here.
            if (v > (uint64_t(INT64_MAX) - digit) / base) {
                overflow = true;
                break;
            }
            v = v * base + digit;
        }
        if (!overflow) {
            push(Tok::Int).ival = static_cast<long long>(v);
            return;
        }
        double r = 0;
        // Decimal digits are converted again from the text, which rounds once; the other bases are
        // summed up in a double, starting over from the first digit.
        if (base == 10) {
            r = decimal(s, e);
        } else {
            for (const char *d = digits; d < e; ++d) r = r * base + hexValue(*d);
        }
        // Needed for the loop above, where a very long hex, octal or binary literal can grow to
        // infinity; decimal() reports its own overflow.
        if (std::isinf(r)) fail(line_, "number literal is too large");
        push(Tok::Real).rval = r;
    }

    // One literal piece of a string. A NUL byte cannot be stored in a literal: it cuts
    // the piece short.
    struct Piece {
        std::string bytes;
        // Set by the first NUL; later bytes of this piece are dropped, so "ab\x00cd" keeps "ab".
        bool cut = false;
        // The line the piece starts on, which becomes the line of its token.
        int line = 0;
        void put(unsigned value) {
            // Only the low byte counts, and it is taken before the NUL test: 300 becomes 44, while
            // 256 becomes 0 and cuts the piece.
            unsigned char b = static_cast<unsigned char>(value & 0xFF);
            if (cut) return;
            if (b == 0) {
                cut = true;
                return;
            }
            bytes += static_cast<char>(b);
        }
    };

    // Empties the piece for reuse after its text has moved into the token, so a cut ends with its
    // own piece and text after an interpolation is kept again. Empty pieces are pushed too, which
    // gives each Plus around an interpolation an operand on both sides.
    void pushPiece(Piece &piece, bool spliced) {
        Token &t = push(Tok::Str, piece.line);
        t.text = std::move(piece.bytes);
        t.spliced = spliced;
        piece.bytes.clear();
        piece.cut = false;
        piece.line = line_;
    }

    // "a $x b" becomes Str "a ", Plus, Ident x, Plus, Str " b", and "$x" alone has an empty Str at
    // each end. The pieces of an interpolated string are marked spliced; a string without
    // interpolation is one Str that is not.
    void doubleQuoted() {
        int startLine = line_;
        ++p_;
        Piece piece;
        piece.line = line_;
        bool spliced = false;
        for (;;) {
            if (p_ == end_) fail(startLine, "unterminated string literal");
            char c = *p_;
            if (c == '"') {
                ++p_;
                pushPiece(piece, spliced);
                return;
            }
            if (c == '\\') {
                escape(piece, startLine);
            } else if (c == '$' && isIdentStart(at(1))) {
                // Only the name itself is taken: "$a.b" inserts `a` and goes on with the text
                // ".b". A `$` before anything but a name or `{` is plain text.
                spliced = true;
                pushPiece(piece, true);
                push(Tok::Plus);
                ++p_;
                word();
                push(Tok::Plus);
                if (p_ < end_ && *p_ == '\n') {
                    // Ferite drops a raw newline that directly follows `$name`; keep doing so.
                    ++line_;
                    ++p_;
                }
                piece.line = line_;
            } else if (c == '$' && at(1) == '{') {
                spliced = true;
                pushPiece(piece, true);
                push(Tok::Plus);
                p_ += 2;
                // Counted before going deeper, so the 33rd level fails. The failure path leaves
                // the count raised, which does not matter because lexing ends there.
                if (++interpolationDepth_ > kMaxInterpolationDepth)
                    fail(line_, "string interpolations nested too deeply");
                // Returns just behind the closing brace. The string's first line goes along so
                // that input ending inside the braces is reported as an unterminated string from
                // there.
                code(true, startLine);
                --interpolationDepth_;
                push(Tok::Plus);
                piece.line = line_;
            } else {
                if (c == '\n') ++line_;
                if (c != '\r') piece.put(static_cast<unsigned char>(c));
                ++p_;
            }
        }
    }

    // A numeric escape above 255 keeps its low byte; the text of the escape
    // (`len` bytes from its backslash) goes into the warning.
    void outOfBounds(const char *kind, int len) {
        // Must run before `p_` moves on: it stands on the character after the backslash, so `p_ -
        // 1` is where the escape begins.
        warnings_ += "Warning: [" + filename_ + ":" + std::to_string(line_) + "] " + kind + " constant (" +
                     std::string(p_ - 1, len) + ") is out-of-bounds\n";
    }

    // Enters with `p_` on the backslash and leaves it behind the whole escape. A character with no
    // meaning of its own stands for itself, which is how `\"`, `\\` and `\$` yield a plain quote,
    // backslash and dollar sign.
    void escape(Piece &piece, int startLine) {
        ++p_;
        if (p_ == end_) fail(startLine, "unterminated string literal");
        char e = *p_;
        switch (e) {
        case 'n': piece.put('\n'); ++p_; return;
        case 't': piece.put('\t'); ++p_; return;
        case 'r': piece.put('\r'); ++p_; return;
        case 'f': piece.put('\f'); ++p_; return;
        case 'a': piece.put('\a'); ++p_; return;
        case 'x':
            // Exactly two hex digits are needed: `\x41` is 4 * 16 + 1 = 65, while `\x4` followed
            // by a non-digit is the text "x4".
            if (isHex(at(1)) && isHex(at(2))) {
                piece.put(hexValue(at(1)) * 16 + hexValue(at(2)));
                p_ += 3;
            } else {
                piece.put('x');
                ++p_;
            }
            return;
        case 'b': {
            // Takes eight binary digits or none, so `\b01000001` is 65 and a shorter run leaves a
            // plain "b" with the digits as text. This is not the backspace of C.
            int n = 0;
            while (n < 8 && isBinary(at(1 + n))) ++n;
            if (n == 8) {
                unsigned v = 0;
                for (int k = 1; k <= 8; ++k) v = v * 2 + (p_[k] - '0');
                piece.put(v);
                p_ += 9;
            } else {
                piece.put('b');
                ++p_;
            }
            return;
        }
        case 'd': {
            // Reads one to three decimal digits. `\d65` is 65; `\d300` warns with its 5 characters
            // and stores 300 - 256 = 44; without a digit the result is the letter "d".
            unsigned v = 0;
            int n = 0;
            while (n < 3 && isDigit(at(1 + n))) {
                v = v * 10 + (p_[1 + n] - '0');
                ++n;
            }
            if (v > 255) outOfBounds("Decimal", 2 + n);
            piece.put(n ? v : 'd');
            p_ += 1 + n;
            return;
        }
        default:
            break;
        }
        // Here `p_` is already on the first digit, with no letter before it, so the digits are
        // at(0) to at(2). `\101` is 64 + 1 = 65, the largest value is `\777` = 511, and `\0` cuts
        // the piece.
        if (isOctal(e)) {
            unsigned v = 0;
            int n = 0;
            while (n < 3 && isOctal(at(n))) {
                v = v * 8 + (p_[n] - '0');
                ++n;
            }
            if (v > 255) outOfBounds("Octal", 1 + n);
            piece.put(v);
            p_ += n;
            return;
        }
        // A backslash before a line end keeps the newline in the string, so the line still has to
        // be counted.
        if (e == '\n') ++line_;
        if (e != '\r') piece.put(static_cast<unsigned char>(e));
        ++p_;
    }

    // Gives one Str token with no interpolation. Only `\'` is an escape; another backslash is
    // ordinary text, so '\n' holds a backslash and an "n".
    void singleQuoted() {
        int startLine = line_;
        ++p_;
        Piece piece;
        piece.line = line_;
        for (;;) {
            if (p_ == end_) fail(startLine, "unterminated string literal");
            char c = *p_;
            if (c == '\'') {
                ++p_;
                pushPiece(piece, false);
                return;
            }
            if (c == '\\' && at(1) == '\'') {
                piece.put('\'');
                p_ += 2;
                continue;
            }
            if (c == '\n') ++line_;
            if (c != '\r') piece.put(static_cast<unsigned char>(c));
            ++p_;
        }
    }

    // Tries three characters, then two, then one, so the longest operator wins; in another order
    // `>>=` would split into `>>` and `=`. Comments never get here, as the main loop skips them
    // first.
    void punctuation() {
        char c = *p_, c1 = at(1), c2 = at(2);
        Tok k;
        int len = 2;
        if (c == '<' && c1 == '<' && c2 == '=') {
            k = Tok::ShlAssign, len = 3;
        } else if (c == '>' && c1 == '>' && c2 == '=') {
            k = Tok::ShrAssign, len = 3;
        } else if (c == '.' && c1 == '.' && c2 == '.') {
            // `%` is not in this set, so `%=` gives two tokens, Percent and Assign.
            k = Tok::Ellipsis, len = 3;
        } else if (c1 == '=' && std::strchr("+-*/&|^=!<>", c)) {
            switch (c) {
            case '+': k = Tok::PlusAssign; break;
            case '-': k = Tok::MinusAssign; break;
            case '*': k = Tok::StarAssign; break;
            case '/': k = Tok::SlashAssign; break;
            case '&': k = Tok::AndAssign; break;
            case '|': k = Tok::OrAssign; break;
            case '^': k = Tok::XorAssign; break;
            case '=': k = Tok::Eq; break;
            case '!': k = Tok::Ne; break;
            case '<': k = Tok::Le; break;
            default: k = Tok::Ge; break;
            }
        } else if (c == '+' && c1 == '+') {
            k = Tok::Inc;
        } else if (c == '-' && c1 == '-') {
            k = Tok::Dec;
        } else if (c == '&' && c1 == '&') {
            k = Tok::AndAnd;
        } else if (c == '|' && c1 == '|') {
            k = Tok::OrOr;
        } else if (c == '<' && c1 == '<') {
            k = Tok::Shl;
        } else if (c == '>' && c1 == '>') {
            k = Tok::Shr;
        } else if (c == '.' && c1 == '.') {
            k = Tok::DotDot;
        } else if (c == '=' && c1 == '>') {
            k = Tok::Arrow;
        } else {
            len = 1;
            switch (c) {
            case '=': k = Tok::Assign; break;
            case '+': k = Tok::Plus; break;
            case '-': k = Tok::Minus; break;
            case '*': k = Tok::Star; break;
            case '/': k = Tok::Slash; break;
            case '%': k = Tok::Percent; break;
            case '!': k = Tok::Bang; break;
            case '&': k = Tok::Amp; break;
            case '|': k = Tok::Pipe; break;
            case '^': k = Tok::Caret; break;
            case '<': k = Tok::Lt; break;
            case '>': k = Tok::Gt; break;
            case '.': k = Tok::Dot; break;
            case ',': k = Tok::Comma; break;
            case ';': k = Tok::Semi; break;
            case ':': k = Tok::Colon; break;
            case '?': k = Tok::Question; break;
            case '(': k = Tok::LParen; break;
            case ')': k = Tok::RParen; break;
            case '[': k = Tok::LBracket; break;
            case ']': k = Tok::RBracket; break;
            case '{': k = Tok::LBrace; break;
            case '}': k = Tok::RBrace; break;
            default: {
                char buf[64];
                unsigned char u = static_cast<unsigned char>(c);
                // Shows printable ASCII as it is and other bytes in hex, for instance 0xC3 for the
                // first byte of many accented letters in UTF-8. As fail() throws, `k` has a value
                // whenever the code below is reached.
                if (u > 32 && u < 127)
                    std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
                else
                    std::snprintf(buf, sizeof buf, "unexpected byte 0x%02X", u);
                fail(line_, buf);
            }
            }
        }
        p_ += len;
        push(k);
    }
};

}  // namespace

// Replaces the contents of `out` but adds to `warnings`. The tokens own their text, so neither the
// source nor the normalised copy is needed afterwards.
void lexScript(const std::string &source, const std::string &filename, bool fromFile,
               std::vector<Token> &out, std::string &warnings) {
    std::string normalised;
    const std::string *text = &source;
    // Only a source with carriage returns is copied. Each CR, alone or with the LF behind it,
    // becomes one newline, so "a\r\nb\rc" counts as three lines and the scanners need to look for
    // `\n` only.
    if (source.find('\r') != std::string::npos) {
        normalised.reserve(source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r') {
                normalised += '\n';
                if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
            } else {
                normalised += source[i];
            }
        }
        text = &normalised;
    }
    const char *begin = text->data();
    const char *end = begin + text->size();
    // Skips a first line such as `#!/usr/bin/env ...`, for files only. The newline stays in the
    // input so that the next line is still number 2.
    if (fromFile && begin != end && *begin == '#') {
        const void *nl = std::memchr(begin, '\n', end - begin);
        begin = nl ? static_cast<const char *>(nl) : end;
    }
    out.clear();
    // A guess of one token per three bytes, 116 for a source of 300; it only saves reallocations,
    // and the list can grow past it.
    out.reserve(text->size() / 3 + 16);
    Lexer(begin, end, filename, out, warnings).run();
}

// Names a kind, without a token at hand. Operators and literals are answered by the switch, so
// AndAnd reads as '&&' even though `and` is in the keyword table.
const char *tokenSpelling(Tok k) {
    switch (k) {
    case Tok::Eof: return "end of file";
    case Tok::Error: return "invalid input";
    case Tok::Ident: return "identifier";
    case Tok::Int: return "integer literal";
    case Tok::Real: return "real literal";
    case Tok::Str: return "string literal";
    case Tok::True: return "'true'";
    case Tok::False: return "'false'";
    case Tok::Builder: return "module builder block";
    case Tok::Assign: return "'='";
    case Tok::PlusAssign: return "'+='";
    case Tok::MinusAssign: return "'-='";
    case Tok::StarAssign: return "'*='";
    case Tok::SlashAssign: return "'/='";
    case Tok::ShlAssign: return "'<<='";
    case Tok::ShrAssign: return "'>>='";
    case Tok::AndAssign: return "'&='";
    case Tok::OrAssign: return "'|='";
    case Tok::XorAssign: return "'^='";
    case Tok::Eq: return "'=='";
    case Tok::Ne: return "'!='";
    case Tok::Lt: return "'<'";
    case Tok::Le: return "'<='";
    case Tok::Gt: return "'>'";
    case Tok::Ge: return "'>='";
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Percent: return "'%'";
    case Tok::Inc: return "'++'";
    case Tok::Dec: return "'--'";
    case Tok::Bang: return "'!'";
    case Tok::AndAnd: return "'&&'";
    case Tok::OrOr: return "'||'";
    case Tok::Amp: return "'&'";
    case Tok::Pipe: return "'|'";
    case Tok::Caret: return "'^'";
    case Tok::Shl: return "'<<'";
    case Tok::Shr: return "'>>'";
    case Tok::Dot: return "'.'";
    case Tok::DotDot: return "'..'";
    case Tok::Ellipsis: return "'...'";
    case Tok::Arrow: return "'=>'";
    case Tok::Comma: return "','";
    case Tok::Semi: return "';'";
    case Tok::Colon: return "':'";
    case Tok::Question: return "'?'";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::LBrace: return "'{'";
    case Tok::RBrace: return "'}'";
    default: break;
    }
    // The kinds left over are looked up among the keywords, and their word is returned without
    // quotes.
    for (const Keyword &kw : kKeywords)
        if (kw.kind == k) return kw.word;
    return "token";
}

// Describes a token as it was found, with its value or text, where tokenSpelling knows only the
// kind.
std::string describeToken(const Token &t) {
    switch (t.kind) {
    case Tok::Ident: return "identifier '" + t.text + "'";
    case Tok::Int: return "number " + std::to_string(t.ival);
    case Tok::Real: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "number %g", t.rval);
        return buf;
    }
    case Tok::Str: {
        // Keeps the message short and on one line: a text of 30 bytes shows its first 24 and
        // "...", and control characters such as newlines become spaces.
        std::string shown = t.text.size() > 24 ? t.text.substr(0, 24) + "..." : t.text;
        for (char &c : shown)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        return "string \"" + shown + "\"";
    }
    case Tok::Builder: return "'" + t.text + "' (module builder block)";
    default: break;
    }
    // A keyword is quoted as the script wrote it; operators carry no text and fall through to the
    // fixed spelling.
    if (!t.text.empty()) return "'" + t.text + "'";
    return tokenSpelling(t.kind);
}

}  // namespace fe
