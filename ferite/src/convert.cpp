// Conversions: values to text, truth, declared-type defaults, and the rules
// of assignment into typed storage.
#include <cstdio>
#include "ast.h"
#include "script.h"

namespace fe {

// Turns tagged values into text and truth values, makes the first value of a declared type, and
// decides what a typed variable accepts. Text is built by functions that call each other:
// appendText switches on the tag, hands arrays to appendArray and objects to appendObject, and
// both come back to it for elements and for what toString returned. They all append to one string
// and pass a depth along. Making text can run script code, since an object's own toString is
// called when it has one. Integers and doubles are separate tags but share the name "number",
// which is how assign's error messages show them.
const char *typeName(const Value &v)
{
    switch (v.type) {
    case T_VOID: return "void";
    case T_BOOL: return "boolean";
    case T_INT:
    case T_DBL: return "number";
    case T_STR: return "string";
    case T_ARR: return "array";
    case T_OBJ: return "object";
    case T_CLASS: return "class";
    case T_NS: return "namespace";
    }
    return "void";
}

// Doubles closer to zero than a millionth are false, so 0.0000005 is false while 0.000001 is true.
// Strings and arrays go by length alone, which makes "0" true. Void has no case and falls through
// to false.
bool truthy(const Value &v)
{
    switch (v.type) {
    case T_BOOL:
    case T_INT: return v.data.lval != 0;
    case T_DBL: return !(v.data.dval > -0.000001 && v.data.dval < 0.000001);
    case T_STR: return v.data.sval->length != 0;
    case T_ARR: return v.data.aval->size != 0;
    case T_OBJ: return v.data.oval != nullptr;
    case T_CLASS:
    case T_NS: return true;
    }
    return false;
}

// Strings and arrays are newly made on each call, so the caller owns the result. Types without a
// case give void, which assign lets take a value of any type.
Value defaultFor(int typeKw)
{
    switch (static_cast<TypeKw>(typeKw)) {
    case TypeKw::Number: return mkInt(0);
    case TypeKw::Float: return mkDbl(0.0);
    case TypeKw::String: return mkStr(strNew("", 0));
    case TypeKw::Boolean: return mkBool(false);
    case TypeKw::Array: return mkArr(arrNew());
    case TypeKw::Object: return mkNull();
    default: return mkVoid();
    }
}

// Writes no terminating zero, so callers must use the returned length. With a 64-bit long, buf
// needs room for 20 characters: 19 digits and a sign.
size_t formatInt(char *buf, long v)
{
    // Numbers joined to strings are the most common conversion of all; printf's
    // format parsing costs more than the digits, which come two at a time.
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[24];
    char *end = tmp + sizeof tmp, *p = end;
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest long, where -v
    // would overflow.
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Digits are filled in from the right: 1234567 gives 67, 45 and 23, leaving 1 for the
    // single-digit case below. Zero skips the loop and still gets its one digit.
    while (u >= 100) {
        unsigned long pair = u % 100;
        u /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    size_t len = 0;
    if (v < 0) buf[len++] = '-';
    while (p < end) buf[len++] = *p++;
    return len;
}

static void appendDouble(std::string &out, double d)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%f", d);
    // A large double such as 1e100 needs 108 characters in this format, so the first call also
    // measures the length, and the text is formatted again in a buffer of that size plus the
    // terminator.
    if (n < static_cast<int>(sizeof buf)) { out.append(buf, n); return; }
    std::vector<char> big(n + 1);
    std::snprintf(big.data(), big.size(), "%f", d);
    out.append(big.data(), n);
}

static void appendText(Script *s, std::string &out, const Value &v, bool quoted, int depth);

Value objectToString(Script *s, Obj *o, const char *name)
{
    // Without a toString, the text is made of the class name, the name passed in and the object's
    // address. Either way the caller must release the returned value.
    if (Func *f = methodFor(static_cast<Class *>(o->klass), sym::toString, false, nullptr, 0)) {
        Value self = mkVoid();
        self.type = T_OBJ;
        self.data.oval = o;
        return callFunction(s, f, self, nullptr, 0, nullptr);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", static_cast<void *>(o));
    return mkStr(strFromStd(std::string("<object(") + o->klass->name + ") '" + name + "' " + buf +
                            " [no .toString() defined]>"));
}

static void appendObject(Script *s, std::string &out, Obj *o, const char *name, int depth)
{
    if (!o) { out += "null"; return; }
    // Stops a chain of toString methods that keep returning further objects, as each such result
    // is rendered one level deeper.
    if (depth > 64) { out += "..."; return; }
    Value r = objectToString(s, o, name);
    if (r.type == T_STR) out.append(r.data.sval->data, r.data.sval->length);
    else appendText(s, out, r, false, depth + 1);
    decref(r);
}

// Arrays nest to any depth, so they are walked with a stack of our own. The
// caller holds the outermost array, and arrays are copied before they change
// while shared, so a toString run meanwhile cannot change what is walked.
static void appendArray(Script *s, std::string &out, Arr *outer, int depth)
{
    struct Level {
        Arr *a;
        int next;
    };
    std::vector<Level> parents;
    Arr *a = outer;
    int next = 0;
    out += '[';
    for (;;) {
        // Finishing an inner array resumes its parent where it left off. An empty array comes out
        // as "[ ]", and one holding 1 and 2 as "[ 1, 2 ]".
        if (next >= a->size) {
            out += " ]";
            if (parents.empty()) break;
            a = parents.back().a;
            next = parents.back().next;
            parents.pop_back();
            continue;
        }
        int i = next++;
        if (i) out += ',';
        out += ' ';
        const Value &e = a->items[i].v;
        Str *k = a->items[i].key();
        if (k) {
            out += '\'';
            out.append(k->data, k->length);
            out += "' => ";
        }
        if (e.type == T_ARR) {
            out += '[';
            // The saved index is already past this element, so the parent continues with the one
            // after it.
            parents.push_back({a, next});
            a = vArr(e);
            next = 0;
        } else if (e.type == T_OBJ) {
            // An element is named by its key.
            appendObject(s, out, vObj(e), k ? k->data : "", depth + 1);
        } else {
            appendText(s, out, e, true, depth + 1);
        }
    }
}

static void appendText(Script *s, std::string &out, const Value &v, bool quoted, int depth)
{
    char buf[32];
    switch (v.type) {
    case T_VOID: break;
    case T_BOOL: out += v.data.lval ? "true" : "false"; break;
    case T_INT: out.append(buf, formatInt(buf, v.data.lval)); break;
    case T_DBL: appendDouble(out, v.data.dval); break;
    case T_STR:
        if (!quoted) { out.append(v.data.sval->data, v.data.sval->length); break; }
        out += '"';
        for (unsigned i = 0; i < v.data.sval->length; i++) {
            char c = v.data.sval->data[i];
            // With quoting on, a$b becomes "a\$b"; other characters, line breaks included, are
            // copied as they are.
            if (c == '\\' || c == '"' || c == '$') out += '\\';
            out += c;
        }
        out += '"';
        break;
    case T_OBJ: appendObject(s, out, vObj(v), valueName(v), depth); break;
    case T_ARR: appendArray(s, out, vArr(v), depth); break;
    case T_CLASS: {
        Class *c = vClass(v);
        out += "<class '";
        out += c->name;
        out += "'";
        if (c->parent) { out += " extends "; out += c->parent->name; }
        out += ">";
        break;
    }
    case T_NS:
        out += "<namespace '";
        out += v.data.nval->name ? v.data.nval->name : "";
        out += "'>";
        break;
    }
}

// Only a string passed directly goes unquoted; strings inside an array are quoted here as well.
std::string toText(Script *s, const Value &v)
{
    std::string out;
    appendText(s, out, v, false, 0);
    return out;
}

// Strings are borrowed, not copied, so the value must outlive the piece. Integers and other text
// live in the piece's own members, which data then points into.
TextPiece::TextPiece(Script *s, const Value &v)
{
    if (v.type == T_STR) {
        data = v.data.sval->data;
        size = v.data.sval->length;
    } else if (v.type == T_INT) {
        data = digits_;
        size = formatInt(digits_, v.data.lval);
    } else {
        text_ = toText(s, v);
        data = text_.data();
        size = text_.size();
    }
}

std::string quotedText(Script *s, const Value &v)
{
    std::string out;
    appendText(s, out, v, true, 0);
    return out;
}

// Assignment into typed storage: the target keeps its type, numbers stay
// numbers (a boolean stored in a number becomes 0 or 1), and a void target
// takes the type of the first value it is given.
void assign(Script *s, Value &dst, const Value &src)
{
    bool setsFinal = false;
    // A constant without VF_FINALSET still has its one assignment to come. That assignment follows
    // the same type rules as others, and the flag is set at the end.
    if (dst.flags & VF_LOCKED) {
        if (dst.flags & VF_FINALSET) raise(s, 0, "Can not assign to a constant variable.");
        setsFinal = true;
    }
    uint8_t t = dst.type, u = src.type;
    if (t == u || t == T_VOID || ((t == T_INT || t == T_DBL) && (u == T_INT || u == T_DBL))) {
        setValue(dst, src);
    } else if (t == T_INT && u == T_BOOL) {
        // Only a number holding an integer takes a boolean; one holding a double refuses it.
        decref(dst);
        dst.type = T_INT;
        dst.data.lval = src.data.lval ? 1 : 0;
    } else if (t == T_BOOL && (u == T_INT || u == T_DBL)) {
        // The comparison is exact, unlike in truthy: 1 and 1.0 are accepted, while 0.5 and
        // 0.0000005 raise an error.
        double d = u == T_INT ? static_cast<double>(src.data.lval) : src.data.dval;
        if (d != 0.0 && d != 1.0) raise(s, 0, "Can not assign any number other than 0 or 1 to a boolean type.");
        dst.data.lval = d != 0.0;
    } else {
        // A void source ends up here too, unless the target is itself void.
        raise(s, 1, "Can't assign variables of type %s and %s", typeName(dst), typeName(src));
    }
    if (setsFinal) dst.flags |= VF_FINALSET;
}

}  // namespace fe
