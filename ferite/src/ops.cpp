// Operators. Integers are 64-bit; a sum, difference or product that leaves the
// 64-bit range becomes a double instead of wrapping, and integer division or
// remainder by zero is the catchable divide-by-zero error.
#include <cmath>
#include <cstdio>
#include "ops.h"

namespace fe {

// Carries out the language's operators on tagged values. An operator first looks at the operand
// types: two integers take an exact 64-bit path, sums, products and comparisons that involve a
// double are worked out in doubles, and other types either have a meaning of their own, such as
// joining or cutting strings, or raise a script error. Paths that hand out an existing value count
// its reference up first. Equality is shared between valuesEqual and arraysEqual, which call each
// other, and array reads go through elementIndex, which turns a number, string or object into a
// position.
static inline bool isNum(const Value &v) { return v.type == T_INT || v.type == T_DBL; }
static inline double num(const Value &v) { return v.type == T_INT ? static_cast<double>(v.data.lval) : v.data.dval; }

// Converts with clamping, because casting a double outside the range of long is undefined in C++.
// NaN becomes 0, 1e30 becomes INT64_MAX, and 2.9 is cut to 2.
long toLong(double d)
{
    if (d != d) return 0;
    // The constant has no exact double and rounds up to 2^63, so the test must be >=: 2^63 itself
    // no longer fits a long.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<long>(d);
}

// Being noreturn, this lets operators end on a typeError call without a return value after it.
[[noreturn]] static void typeError(Script *s, const char *verb, const Value &a, const Value &b)
{
    raise(s, 1, "Can't %s variables of type %s and %s", verb, typeName(a), typeName(b));
}

Value opAdd(Script *s, const Value &a, const Value &b)
{
    if (a.type == T_INT && b.type == T_INT) {
        long r;
        // On overflow both operands are converted before adding, so INT64_MAX + 1 gives about
        // 9.22e18 as a double.
        if (__builtin_add_overflow(a.data.lval, b.data.lval, &r))
            return mkDbl(static_cast<double>(a.data.lval) + static_cast<double>(b.data.lval));
        return mkInt(r);
    }
    if (isNum(a) && isNum(b)) return mkDbl(num(a) + num(b));
    // Only a string on the left makes a join: "n" + 1 is text, while 1 + "n" falls to the type
    // error below.
    if (a.type == T_STR) {
        // The piece owns or refers to the text of b, so it has to stay in scope until the second
        // memcpy is done.
        TextPiece piece(s, b);
        const char *p = piece.data;
        size_t n = piece.size;
        // Checked before the allocation, so an over-long result costs no memory.
        if (a.data.sval->length + n > kMaxStringLength) raise(s, 0, "String too long");
        Str *r = strNewCap(a.data.sval->length + n);
        std::memcpy(r->data, a.data.sval->data, a.data.sval->length);
        std::memcpy(r->data + a.data.sval->length, p, n);
        r->length = static_cast<unsigned>(a.data.sval->length + n);
        r->data[r->length] = 0;
        return mkStr(r);
    }
    typeError(s, "add", a, b);
}

Value opSub(Script *s, const Value &a, const Value &b)
{
    if (a.type == T_INT && b.type == T_INT) {
        long r;
        if (__builtin_sub_overflow(a.data.lval, b.data.lval, &r))
            return mkDbl(static_cast<double>(a.data.lval) - static_cast<double>(b.data.lval));
        return mkInt(r);
    }
    if (isNum(a) && isNum(b)) return mkDbl(num(a) - num(b));
    if (a.type == T_STR && b.type == T_STR) {
        // Removes every occurrence of the right string from the left one.
        Str *x = vStr(a), *y = vStr(b);
        // An empty right string would match at each position without moving i forward, and the
        // loop below would not end. The left value itself is returned, with one more reference for
        // the caller.
        if (y->length == 0) { incref(a); return a; }
        std::string out;
        // One pass from left to right, and text joined up by a removal is not searched again:
        // "aabb" minus "ab" is "ab", and "aaa" minus "aa" is "a".
        for (unsigned i = 0; i < x->length;) {
            if (i + y->length <= x->length && std::memcmp(x->data + i, y->data, y->length) == 0) i += y->length;
            else out += x->data[i++];
        }
        return mkStr(strFromStd(out));
    }
    typeError(s, "minus", a, b);
}

Value opMul(Script *s, const Value &a, const Value &b)
{
    if (a.type == T_INT && b.type == T_INT) {
        long r;
        if (__builtin_mul_overflow(a.data.lval, b.data.lval, &r))
            return mkDbl(static_cast<double>(a.data.lval) * static_cast<double>(b.data.lval));
        return mkInt(r);
    }
    if (isNum(a) && isNum(b)) return mkDbl(num(a) * num(b));
    typeError(s, "mult", a, b);
}

Value opDiv(Script *s, const Value &a, const Value &b)
{
    if (!isNum(a) || !isNum(b)) typeError(s, "divide", a, b);
    if (a.type == T_INT && b.type == T_INT) {
        if (b.data.lval == 0) raise(s, 0, "Divide By Zero Error");
        // The one integer quotient that does not fit: 2^63 is one above INT64_MAX, and the machine
        // division would overflow.
        if (b.data.lval == -1 && a.data.lval == INT64_MIN) return mkDbl(-static_cast<double>(INT64_MIN));
        // C++ division cuts toward zero, so -7 / 2 is -3.
        return mkInt(a.data.lval / b.data.lval);
    }
    // Doubles raise too instead of giving infinity; negative zero compares equal to 0.0 and is
    // caught as well.
    if (num(b) == 0.0) raise(s, 0, "Divide By Zero Error");
    return mkDbl(num(a) / num(b));
}

// Works on whole numbers even for doubles: 7.5 % 2 is computed as 7 % 2 and returned as 1.0. The
// sign follows the left operand, so -7 % 3 is -1.
Value opMod(Script *s, const Value &a, const Value &b)
{
    if (!isNum(a) || !isNum(b)) typeError(s, "modulus", a, b);
    long x = a.type == T_INT ? a.data.lval : toLong(a.data.dval);
    long y = b.type == T_INT ? b.data.lval : toLong(b.data.dval);
    // Tested after the conversion, so a divisor of 0.5, cut to 0, raises as well.
    if (y == 0) raise(s, 0, "Divide By Zero Error");
    // Any integer leaves remainder 0 with -1, and skipping the division avoids the overflow of
    // INT64_MIN % -1.
    long r = (y == -1) ? 0 : x % y;
    if (a.type == T_INT && b.type == T_INT) return mkInt(r);
    return mkDbl(static_cast<double>(r));
}

Value opBit(Script *s, int op, const Value &a, const Value &b)
{
    static const char *names[] = {"binary_and", "binary_or", "binary_xor", "left_shift", "right_shift"};
    // Index into names, so the opcodes from OP_BAND on must be consecutive and in the order of
    // that table.
    int k = op - OP_BAND;
    if (!isNum(a) || !isNum(b)) typeError(s, names[k], a, b);
    long x = a.type == T_INT ? a.data.lval : toLong(a.data.dval);
    long y = b.type == T_INT ? b.data.lval : toLong(b.data.dval);
    switch (op) {
    case OP_BAND: return mkInt(x & y);
    case OP_BOR: return mkInt(x | y);
    case OP_BXOR: return mkInt(x ^ y);
    case OP_SHL:
        // C++ leaves shifts by a negative count or by 64 and more undefined, so both directions
        // settle them here. To the left every bit is gone and 0 remains.
        if (y < 0 || y >= 64) return mkInt(0);
        // Shifted as unsigned so that bits can move into or past the sign bit without signed
        // overflow.
        return mkInt(static_cast<long>(static_cast<unsigned long>(x) << y));
    default:
        // A right shift copies the sign, so shifting everything out leaves -1 for a negative
        // number and 0 otherwise.
        if (y < 0 || y >= 64) return mkInt(x < 0 ? -1 : 0);
        return mkInt(x >> y);
    }
}

bool valuesEqual(const Value &a, const Value &b, bool tolerant);

// Element by element, the same type, key and value (doubles exactly); nested
// arrays go on a list of pairs still to compare rather than into recursion,
// so any depth of nesting compares in constant C stack.
static bool arraysEqual(Arr *x, Arr *y)
{
    std::vector<std::pair<Arr *, Arr *>> pending;
    for (;;) {
        // A shared array is equal to itself without a look at its elements, even if it holds a
        // NaN, which would differ from itself.
        if (x != y) {
            if (x->size != y->size) return false;
            for (int i = 0; i < x->size; i++) {
                const Elem &p = x->items[i], &q = y->items[i];
                // Types must agree exactly here: [1] and [1.0] differ, although 1 == 1.0 holds
                // outside an array.
                if (p.v.type != q.v.type) return false;
                if ((p.kname == nullptr) != (q.kname == nullptr)) return false;
                if (p.kname && !strEq(p.key(), q.key())) return false;
                if (p.v.type == T_ARR) pending.push_back({vArr(p.v), vArr(q.v)});
                else if (!valuesEqual(p.v, q.v, false)) return false;
            }
        }
        // The order of the pending pairs does not matter, since the first difference found
        // anywhere decides the answer.
        if (pending.empty()) return true;
        x = pending.back().first;
        y = pending.back().second;
        pending.pop_back();
    }
}

bool valuesEqual(const Value &a, const Value &b, bool tolerant)
{
    if (isNum(a) && isNum(b)) {
        // Integers are compared as integers, because doubles would merge neighbours above 2^53.
        if (a.type == T_INT && b.type == T_INT) return a.data.lval == b.data.lval;
        // The tolerance lets 0.1 + 0.2 equal 0.3. Array elements are compared with tolerant off.
        if (tolerant) return std::fabs(num(a) - num(b)) < 0.000001;
        return num(a) == num(b);
    }
    if (a.type != b.type) return false;
    switch (a.type) {
    case T_VOID: return true;
    case T_BOOL: return a.data.lval == b.data.lval;
    case T_STR: return strEq(vStr(a), vStr(b));
    // Objects, classes and namespaces are equal by identity, not by content.
    case T_OBJ: return a.data.oval == b.data.oval;
    case T_CLASS: return a.data.cval == b.data.cval;
    case T_NS: return a.data.nval == b.data.nval;
    case T_ARR: return arraysEqual(vArr(a), vArr(b));
    }
    return false;
}

Value opEq(Script *, const Value &a, const Value &b)
{
    // Mismatched types are unequal without an error, and the answer is then the integer 0, not a
    // boolean.
    if (a.type != b.type && !(isNum(a) && isNum(b))) return mkInt(0);
    return mkBool(valuesEqual(a, b, true));
}

// Unlike opEq, this raises when both sides share a type that a switch can't compare. Differing
// types have already returned false by then, so a string case under an array switch value just
// doesn't match.
bool caseMatches(Script *s, const Value &sw, const Value &cv)
{
    if (isNum(sw) && isNum(cv)) return valuesEqual(sw, cv, true);
    if (sw.type != cv.type) return false;
    if (sw.type == T_ARR || sw.type == T_VOID || sw.type == T_CLASS || sw.type == T_NS)
        raise(s, 0, "EEEK: unknown type %s in equals()", typeName(sw));
    return valuesEqual(sw, cv, true);
}

Value opCompare(Script *s, int op, const Value &a, const Value &b)
{
    if (!isNum(a)) raise(s, 0, "ERK, can't compare items of type %s and %s", typeName(a), typeName(b));
    if (!isNum(b)) raise(s, 0, "ERROR: can't compare values of type %s with integers", typeName(b));
    bool r;
    // Integers skip the conversion to double so that large neighbours still order correctly.
    if (a.type == T_INT && b.type == T_INT) {
        long x = a.data.lval, y = b.data.lval;
        r = op == OP_LT ? x < y : op == OP_LE ? x <= y : op == OP_GT ? x > y : x >= y;
    } else {
        double x = num(a), y = num(b);
        // A NaN on either side makes all four comparisons false.
        r = op == OP_LT ? x < y : op == OP_LE ? x <= y : op == OP_GT ? x > y : x >= y;
    }
    return mkBool(r);
}

Value opNeg(Script *s, const Value &a)
{
    if (a.type == T_INT) {
        if (a.data.lval == INT64_MIN) return mkDbl(-static_cast<double>(INT64_MIN));
        return mkInt(-a.data.lval);
    }
    // Subtracting from 0.0 turns zero into plain zero, where the unary minus would give negative
    // zero.
    if (a.type == T_DBL) return mkDbl(0.0 - a.data.dval);
    raise(s, 0, "Can't negatise variables of type %s", typeName(a));
}

// Unary plus is the absolute value: +(-5) is 5, and INT64_MIN becomes a double because its
// positive does not fit.
Value opPos(Script *s, const Value &a)
{
    if (a.type == T_INT) {
        if (a.data.lval == INT64_MIN) return mkDbl(-static_cast<double>(INT64_MIN));
        return mkInt(a.data.lval < 0 ? -a.data.lval : a.data.lval);
    }
    // Only negative values change: a negative zero stays negative zero.
    if (a.type == T_DBL) return mkDbl(a.data.dval < 0 ? -a.data.dval : a.data.dval);
    raise(s, 0, "Can't positise variables of type %s", typeName(a));
}

// An array position from a number: doubles are floored, negatives count from the end.
static bool position(double d, long size, long *out)
{
    // With size 5, -1.5 floors to -2 and becomes position 3. The size is added once only, so -6
    // ends at -1 and is refused.
    double f = std::floor(d);
    long i = toLong(f);
    if (i < 0) i += size;
    *out = i;
    return i >= 0 && i < size;
}

static std::string objectKey(Script *s, Obj *o);

// Copies an element out for a read by key, with a reference of its own. An object also gets the
// key as its name tag in aux.
Value keyedElement(const Elem &e)
{
    Value v = e.v;
    v.flags = 0;
    if (v.type == T_OBJ && v.data.oval && e.kname) v.aux = nameTag(intern(e.kname, e.key()->length));
    incref(v);
    return v;
}

int elementIndex(Script *s, Arr *a, const Value &idx)
{
    if (idx.type == T_INT || idx.type == T_DBL || idx.type == T_BOOL) {
        double d = idx.type == T_DBL ? idx.data.dval : static_cast<double>(idx.data.lval);
        // A double that truthy rejects is refused before any look at the array.
        if (idx.type == T_DBL && !truthy(idx))
            raise(s, 0, "You have provided an bad index method for the array (%s) - it could be an empty string, null object etc.", typeName(idx));
        // Comes before the bounds check, whose message would otherwise speak of indexes 0 to -1.
        if (a->size == 0) raise(s, 0, "Invalid index: array size is 0");
        long p;
        if (!position(d, a->size, &p))
            raise(s, 0, "Index %ld is out of array bounds [indexes 0 to %d]", toLong(std::floor(d)), a->size - 1);
        return static_cast<int>(p);
    }
    // An empty string or null object passes both tests and reaches the raise at the end.
    if (idx.type == T_STR && idx.data.sval->length > 0) return arrFindStr(a, vStr(idx));
    if (idx.type == T_OBJ && idx.data.oval) {
        std::string key = objectKey(s, vObj(idx));
        return arrFindKey(a, key.data(), key.size());
    }
    raise(s, 0, "You have provided an bad index method for the array (%s) - it could be an empty string, null object etc.", typeName(idx));
}

Value opIndex(Script *s, const Value &base, const Value &idx)
{
    if (base.type == T_ARR) {
        Arr *a = vArr(base);
        int p = elementIndex(s, a, idx);
        // A missing key reads as void, while a position out of bounds has already raised in
        // elementIndex.
        if (p < 0) return mkVoid();
        if (idx.type == T_STR || idx.type == T_OBJ) return keyedElement(a->items[p]);
        Value v = a->items[p].v;
        v.flags = 0;
        incref(v);
        return v;
    }
    if (base.type == T_STR) {
        Str *str = vStr(base);
        if (idx.type != T_INT && idx.type != T_DBL)
            raise(s, 0, "Other index methods not implemented in strings (%s)", typeName(idx));
        long i = idx.type == T_INT ? idx.data.lval : toLong(std::floor(idx.data.dval));
        // Kept for the message, which shows the index as given and not the one counted from the
        // end.
        long orig = i;
        if (i < 0) i += str->length;
        if (i < 0 || i > static_cast<long>(str->length)) raise(s, 0, "String index out of range [%ld]", orig);
        return mkStr(strNew(str->data + i, 1));
    }
    raise(s, 0, "OPS: array_index: First Variable is not an Array or String");
}

static std::string objectKey(Script *s, Obj *o)
{
    Value self = mkVoid();
    self.type = T_OBJ;
    self.data.oval = o;
    Func *h = methodFor(static_cast<Class *>(o->klass), sym::hash, false, nullptr, 0);
    // Without a matching hash method the key is the empty string.
    if (!h) return "";
    Value r = callFunction(s, h, self, nullptr, 0, nullptr);
    std::string k = toText(s, r);
    // The text has been copied into k, so the method's result can be released.
    decref(r);
    return k;
}

Value opSlice(Script *s, const Value &base, const Value *lo, const Value *hi)
{
    if (base.type != T_ARR && base.type != T_STR) raise(s, 0, "Slices only work on Arrays and Strings");
    long size = base.type == T_ARR ? vArr(base)->size : static_cast<long>(vStr(base)->length);
    if (lo && lo->type != T_INT && lo->type != T_DBL) raise(s, 0, "Invalid lower slice bound type: %s", typeName(*lo));
    if (hi && hi->type != T_INT && hi->type != T_DBL) raise(s, 0, "Invalid upper slice bound type: %s", typeName(*hi));
    // A missing lower bound means the first position and a missing upper one the last, as both
    // ends are included.
    long l0 = lo ? (lo->type == T_INT ? lo->data.lval : toLong(std::floor(lo->data.dval))) : 0;
    long h0 = hi ? (hi->type == T_INT ? hi->data.lval : toLong(std::floor(hi->data.dval))) : size - 1;
    long l = l0 < 0 ? l0 + size : l0;
    long h = h0 < 0 ? h0 + size : h0;
    // Bounds are not clipped. An empty base raises even without bounds, since position 0 is
    // already outside it.
    if (l < 0 || l >= size || h < 0 || h >= size)
        raise(s, 0, "Invalid slice bounds: %ld (%ld) to %ld (%ld)", l0, l, h0, h);
    // Bounds in falling order walk backwards: "abcd" from 3 to 0 gives "dcba".
    long step = l <= h ? 1 : -1;
    if (base.type == T_STR) {
        Str *src = vStr(base);
        Str *r = strNewCap(static_cast<size_t>(std::labs(h - l) + 1));
        long n = 0;
        // The end test follows the copy, so position h is included and equal bounds give one
        // character.
        for (long i = l;; i += step) {
            r->data[n++] = src->data[i];
            if (i == h) break;
        }
        r->length = static_cast<unsigned>(n);
        r->data[n] = 0;
        return mkStr(r);
    }
    Arr *src = vArr(base);
    Arr *r = arrNew(static_cast<int>(std::labs(h - l) + 1));
    for (long i = l;; i += step) {
        arrAppend(r, src->items[i].v, nullptr);
        if (i == h) break;
    }
    return mkArr(r);
}

}  // namespace fe
