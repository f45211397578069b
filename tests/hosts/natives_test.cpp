// Calls the Array, String and Number natives straight through the embedding interface, the way
// the engine does, and checks what every native shares: the kind and standard name of each
// result, the disposable mark, a fresh variable on every call, natives joining a namespace the
// script declared itself, and the number-to-integer table.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "engine.h"
#include "natives.h"

// A table of calls is run against natives fetched by name from a compiled script and invoked
// through their function pointers, with arguments built by hand. Each result is checked for flags,
// type, name and value, and then destroyed. The order matters: the script is compiled first, the
// natives are registered next, and only then is it executed, which fills the global array the
// calls work on. A failed check adds to a shared counter and lets the run go on, and that counter
// decides the exit status.
static int failures = 0;

// The loop that runs once makes the macro a single statement, usable after an if without braces.
// The condition is evaluated once, and the description only when it fails.
#define CHECK(condition, what)                                                          \
    do {                                                                                \
        if (!(condition)) {                                                             \
            fprintf(stderr, "FAIL %s:%d: %s: %s\n", __FILE__, __LINE__, (what), #condition); \
            failures++;                                                                 \
        }                                                                               \
    } while (0)

// Declares String before any native exists, so that registering must join that namespace, with
// marker to show it survived. The array gets the value 5 at position 0 under "key" and 6 at
// position 1 without a key.
static const char *SOURCE =
    "namespace String { number marker = 7; }\n"
    "global { array items; }\n"
    "items[\"key\"] = 5;\n"
    "items[] = 6;\n";

// An argument as the engine hands it over: a script variable of the matching type.
struct Argument {
    char kind;  // 'n' number, 'i' integer, 's' string, 'a' the script's global array
    double number;
    std::string text;
};

struct Expected {
    unsigned char type;
    // Compared as text with the variable's own name, so a native that returns the right value
    // under another name still fails.
    const char *name;
    double number;       // for F_VAR_LONG, F_VAR_DOUBLE and F_VAR_BOOL
    std::string text;    // for F_VAR_STR
};

struct Case {
    // Dotted path of the native, such as "Array.size"; call() takes the part before the dot as the
    // namespace.
    const char *function;
    std::vector<Argument> arguments;
    Expected expected;
};

static Argument num(double value) { return Argument{'n', value, ""}; }
// Unlike num(), gives a long variable. The difference shows in results: Number.abs of whole(-3)
// must be the integer 3, of num(-3) the real 3.
static Argument whole(double value) { return Argument{'i', value, ""}; }
static Argument str(std::string value) { return Argument{'s', 0, value}; }
static Argument items() { return Argument{'a', 0, ""}; }
static Expected integer(double value) { return Expected{F_VAR_LONG, RESULT_INT, value, ""}; }
static Expected real(double value) { return Expected{F_VAR_DOUBLE, RESULT_FLOAT, value, ""}; }
// The name of a boolean result depends on its value, so a true result named as false is caught as
// well.
static Expected boolean(bool value)
{
    return Expected{F_VAR_BOOL, value ? RESULT_BOOL_TRUE : RESULT_BOOL_FALSE, value ? 1.0 : 0.0, ""};
}
static Expected string(const char *name, std::string value) { return Expected{F_VAR_STR, name, 0, value}; }
static Expected nothing() { return Expected{F_VAR_VOID, RESULT_VOID, 0, ""}; }

// Appears only as an argument, never as an expected value, since a NaN compares unequal to itself.
// It stands before CASES because objects in one file are initialised in order.
static const double NaN = nan("");

// The Array rows share one array and depend on their order: deleting at 1.9 truncates to position
// 1 and removes the 6, and -0.5 truncates to 0 and removes the element keyed "key", leaving size
// 0. Elsewhere, 2.5 and -2.5 round away from zero, out of range values stop at the 32-bit limits,
// and "2147483648", one past the largest 32-bit integer, comes back as a real. Number.random gives
// its first bound when the second is not larger: 5 and 3 give 5.
static const std::vector<Case> CASES = {
    {"Array.size", {items()}, integer(2)},
    {"Array.keyExists", {items(), str("key")}, boolean(true)},
    {"Array.keyExists", {items(), str("other")}, boolean(false)},
    {"Array.keyExists", {items(), str(std::string("key\0tail", 8))}, boolean(true)},
    {"Array.find", {items(), whole(6)}, integer(1)},
    {"Array.find", {items(), str("6")}, integer(-1)},
    {"Array.join", {items(), str("+")}, string(RESULT_STRING, "5+6")},
    {"Array.deleteAt", {items(), num(1.9)}, nothing()},
    {"Array.size", {items()}, integer(1)},
    {"Array.keyExists", {items(), str("key")}, boolean(true)},
    {"Array.deleteAt", {items(), num(-0.5)}, nothing()},
    {"Array.size", {items()}, integer(0)},
    {"Array.keyExists", {items(), str("key")}, boolean(false)},

    {"String.length", {str(std::string("a\0b", 3))}, integer(3)},
    {"String.byteToNumber", {str("")}, integer(-1)},
    {"String.byteToNumber", {str("\xff")}, integer(255)},
    {"String.numberToByte", {num(65.9)}, string(RESULT_STRING, "A")},
    {"String.numberToByte", {num(-0.5)}, string(RESULT_STRING, std::string("\0", 1))},
    {"String.numberToByte", {num(256)}, string(RESULT_STRING, "")},
    {"String.numberToByte", {num(NaN)}, string(RESULT_STRING, std::string("\0", 1))},
    {"String.numberToByte", {num(1e300)}, string(RESULT_STRING, "")},
    {"String.toNumber", {str("")}, integer(0)},
    {"String.toNumber", {str("0x1F")}, integer(31)},
    {"String.toNumber", {str("42 ")}, real(42)},
    {"String.toNumber", {str("2147483648")}, real(2147483648.0)},
    {"String.toNumber", {str("1e999")}, integer(0)},
    {"String.toNumber", {str("-2147483648")}, integer(-2147483648.0)},
    {"String.toLower", {str(std::string("AB\0C\xc0z", 6))}, string("string:toLower", std::string("ab\0c\xc0z", 6))},

    {"String.toUpper", {str(std::string("ab\0c\xe0Z", 6))}, string(RESULT_STRING, std::string("AB\0C\xe0Z", 6))},
    {"String.index", {str(std::string("a\0bc", 4)), str("bc")}, integer(2)},
    {"String.index", {str("abc"), str("")}, integer(0)},
    {"String.index", {str("abc"), str("abcd")}, integer(-1)},
    {"String.trim", {str(" \t\r\n\v\fx y\n")}, string(RESULT_STRING, "x y")},
    {"String.replace", {str(std::string("a\0a", 3)), str(std::string("\0", 1)), str("--")}, string(RESULT_STRING, "a--a")},
    {"String.repeat", {str("ab"), num(2.9)}, string(RESULT_STRING, "abab")},
    {"String.repeat", {str("ab"), num(NaN)}, string(RESULT_STRING, "")},

    {"Number.round", {num(2.5)}, integer(3)},
    {"Number.round", {num(-2.5)}, integer(-3)},
    {"Number.round", {num(-0.4)}, integer(0)},
    {"Number.round", {num(NaN)}, integer(0)},
    {"Number.round", {num(1e300)}, integer(2147483647)},
    {"Number.round", {num(-1e300)}, integer(-2147483648.0)},
    {"Number.round", {num(-INFINITY)}, integer(-2147483648.0)},
    {"Number.floor", {num(-2.5)}, real(-3)},
    {"Number.floor", {num(1e15 + 0.5)}, real(1e15)},
    {"Number.ceil", {num(-2.5)}, real(-2)},
    {"Number.abs", {whole(-3)}, integer(3)},
    {"Number.abs", {num(-3)}, real(3)},
    {"Number.abs", {whole(-9223372036854775807.0 - 1)}, real(9223372036854775808.0)},
    {"Number.min", {whole(3), num(2.5)}, real(2.5)},
    {"Number.max", {whole(3), num(2.5)}, integer(3)},
    {"Number.pow", {num(2), num(0.5)}, real(sqrt(2.0))},
    {"Number.atan2", {num(-1), num(0)}, real(-M_PI / 2)},
    {"Number.pi", {}, real(M_PI)},
    {"Number.random", {num(3), num(3)}, integer(3)},
    {"Number.random", {num(5), num(3)}, integer(5)},
    {"Number.random", {num(4), num(3)}, integer(4)},
    {"Number.random", {num(-2147483648.0), num(2147483647)}, integer(-2147483648.0)},
    {"Number.random", {num(NaN), num(NaN)}, integer(0)},
    {"Number.random", {num(-1e300), num(1e300)}, integer(-2147483648.0)},
};

// Numbers and strings become new variables that the caller has to destroy. The kind 'a' returns
// the script's own array, which must not be destroyed.
static FeriteVariable *make_argument(FeriteScript *script, const Argument &argument, FeriteVariable *array)
{
    switch (argument.kind) {
    case 'n':
        return ferite_create_number_double_variable(script, "argument", argument.number, FE_ALLOC);
    case 'i':
        // The most extreme argument in the table, -9223372036854775807.0 - 1, is exactly -2^63 as
        // a double, the lowest value of a 64-bit long.
        return ferite_create_number_long_variable(script, "argument", (long)argument.number, FE_ALLOC);
    case 's': {
        // Built from a FeriteString so that an empty text stays empty and NUL bytes survive.
        FeriteString *text = ferite_str_new(script, argument.text.data(), argument.text.size(), FE_CHARSET_DEFAULT);
        FeriteVariable *variable = ferite_create_string_variable(script, "argument", text, FE_ALLOC);
        ferite_str_destroy(script, text);
        return variable;
    }
    default:
        return array;
    }
}

// Names the call in failure messages. These are printed as C strings, so an argument with a NUL
// byte cuts the message short at that byte.
static std::string describe(const Case &c)
{
    std::string text = c.function;
    text += "(";
    for (size_t i = 0; i < c.arguments.size(); i++) {
        const Argument &a = c.arguments[i];
        if (i > 0)
            text += ", ";
        if (a.kind == 'n' || a.kind == 'i')
            text += std::to_string(a.number);
        else if (a.kind == 's')
            text += "\"" + a.text + "\"";
        else
            text += "items";
    }
    return text + ")";
}

// Returns NULL when the namespace or the function is not found, which check_result then reports as
// a failure. Otherwise the caller owns the returned variable and has to destroy it.
static FeriteVariable *call(FeriteScript *script, const Case &c, FeriteVariable *array)
{
    std::string path = c.function;
    // "Array.size" gives "Array". The namespace is looked up on its own because the native is also
    // handed the namespace it belongs to.
    std::string ns_name = path.substr(0, path.find('.'));
    FeriteNamespaceBucket *ns = ferite_find_namespace(script, script->mainns, ns_name.c_str(), FENS_NS);
    FeriteNamespaceBucket *fn = ferite_find_namespace(script, script->mainns, c.function, FENS_FNC);
    if (ns == NULL || fn == NULL || fn->data == NULL)
        return NULL;
    FeriteFunction *function = (FeriteFunction *)fn->data;

    std::vector<FeriteVariable *> params;
    for (const Argument &a : c.arguments)
        params.push_back(make_argument(script, a, array));
    // A NULL ends the parameter list; there is no count among the arguments of the native.
    params.push_back(NULL);
    FeriteVariable *result = function->fncPtr(script, ns->data, NULL, function, params.data());
    // Stops before the closing NULL and leaves out the script's array, which later calls in the
    // table still use.
    for (size_t i = 0; i + 1 < params.size(); i++) {
        if (params[i] != array)
            ferite_variable_destroy(script, params[i]);
    }
    return result;
}

// A void result has no value to compare, so for it the flag, type and name are the whole check.
static void check_result(const Case &c, FeriteVariable *result)
{
    std::string what = describe(c);
    CHECK(result != NULL, what.c_str());
    if (result == NULL)
        return;
    const Expected &e = c.expected;
    CHECK(result->flags & FE_FLAG_DISPOSABLE, what.c_str());
    CHECK(result->type == e.type, what.c_str());
    CHECK(result->vname != NULL && strcmp(result->vname, e.name) == 0, what.c_str());
    // The value is read through an accessor chosen by the expected type, so with another type the
    // wrong member would be read. The mismatch has already been reported above.
    if (result->type != e.type)
        return;
    switch (e.type) {
    case F_VAR_LONG:
    case F_VAR_BOOL:
        CHECK(VAI(result) == (long)e.number, what.c_str());
        break;
    case F_VAR_DOUBLE:
        // Compared exactly, without a tolerance, so the table gives values such as sqrt(2.0) as
        // computed doubles and not as rounded decimals.
        CHECK(VAF(result) == e.number, what.c_str());
        break;
    case F_VAR_STR:
        // The length is compared first, so that memcmp and the look at the closing NUL stay within
        // the string. Comparing by count also covers results with NUL bytes inside, such as the
        // lowered "ab\0c" text.
        CHECK(VAS(result)->length == e.text.size() &&
                  memcmp(VAS(result)->data, e.text.data(), e.text.size()) == 0 &&
                  VAS(result)->data[e.text.size()] == '\0',
              what.c_str());
        break;
    }
}

static void check_calls(FeriteScript *script)
{
    FeriteNamespaceBucket *global = ferite_find_namespace(script, script->mainns, "items", FENS_VAR);
    CHECK(global != NULL && global->data != NULL, "the script's global array");
    if (global == NULL || global->data == NULL)
        return;
    // One variable serves every row, so changes made by deleteAt carry over to the rows after it.
    FeriteVariable *array = (FeriteVariable *)global->data;

    for (const Case &c : CASES) {
        FeriteVariable *first = call(script, c, array);
        check_result(c, first);
        // Number.random draws once per call and deleteAt changes its array: call those once.
        bool repeatable = strcmp(c.function, "Number.random") != 0 && strcmp(c.function, "Array.deleteAt") != 0;
        if (repeatable) {
            FeriteVariable *second = call(script, c, array);
            check_result(c, second);
            // The first result is still alive at this point. Had it been destroyed before the
            // second call, its address could have been reused, and equal pointers would prove
            // nothing.
            CHECK(first == NULL || second != first, ("a fresh result from " + describe(c)).c_str());
            if (second != NULL)
                ferite_variable_destroy(script, second);
        }
        if (first != NULL)
            ferite_variable_destroy(script, first);
    }
}

// The script's own String namespace must be the one that receives the natives.
static void check_own_namespace(FeriteScript *script, FeriteNamespace *declared)
{
    // The pointer passed in was taken before the natives were registered. If registering had
    // replaced the namespace, the lookup would now give a different one.
    FeriteNamespaceBucket *after = ferite_find_namespace(script, script->mainns, "String", FENS_NS);
    CHECK(after != NULL && after->data == declared, "String is still the script's namespace");
    CHECK(ferite_find_namespace(script, script->mainns, "String.marker", FENS_VAR) != NULL,
          "the script's String.marker survives");
    CHECK(ferite_find_namespace(script, script->mainns, "String.toLower", FENS_FNC) != NULL,
          "String.toLower joins the script's namespace");
}

// The results have different widths and signs; long long holds each of them, from the lowest
// 64-bit value to the highest unsigned 32-bit one, without changing it.
struct Conversion {
    const char *what;
    long long got;
    long long expected;
};

static void check_conversions()
{
    // The signed conversions drop the fraction and stop at their limits, so 1e6 becomes INT16_MAX.
    // The unsigned ones wrap around: 300 - 256 leaves 44, 65537 - 65536 leaves 1, and -1 becomes
    // the largest value. 3000000000 read as a signed 32-bit number is 3000000000 - 4294967296 =
    // -1294967296. NaN gives 0 in the signed rows.
    const Conversion table[] = {
        {"i32(2.9)", number_to_i32(2.9), 2},
        {"i32(-2.9)", number_to_i32(-2.9), -2},
        {"i32(NaN)", number_to_i32(NaN), 0},
        {"i32(1e10)", number_to_i32(1e10), INT32_MAX},
        {"i32(-1e10)", number_to_i32(-1e10), INT32_MIN},
        {"i16(-2.9)", number_to_i16(-2.9), -2},
        {"i16(1e6)", number_to_i16(1e6), INT16_MAX},
        {"u8(300)", number_to_u8(300), 44},
        {"u8(256)", number_to_u8(256), 0},
        {"u8(-1)", number_to_u8(-1), 255},
        {"u16(65537)", number_to_u16(65537), 1},
        {"u16(-1)", number_to_u16(-1), 65535},
        {"u32(3000000000) as a 32-bit result", (int32_t)number_to_u32(3000000000.0), -1294967296LL},
        {"u32(-1)", number_to_u32(-1), 4294967295LL},
        {"i64(NaN)", number_to_i64(NaN), 0},
        {"i64(1e30)", number_to_i64(1e30), INT64_MAX},
        {"i64(-1e30)", number_to_i64(-1e30), INT64_MIN},
    };
    for (const Conversion &c : table) {
        if (c.got != c.expected) {
            fprintf(stderr, "FAIL %s gives %lld, expected %lld\n", c.what, c.got, c.expected);
            failures++;
        }
    }
}

int main()
{
    // These are plain functions that need no script, so they are checked before the engine starts.
    check_conversions();

    CHECK(ferite_init(0, NULL), "the engine starts");
    FeriteScript *script = ferite_compile_string(SOURCE, "natives_test.fe");
    CHECK(script != NULL && !ferite_has_compile_error(script), "the fixture compiles");
    // A script object can exist and still carry compile errors. In that case the checks are
    // skipped, but it is deleted below all the same.
    if (script != NULL && !ferite_has_compile_error(script)) {
        // Taken before the natives are registered, so that check_own_namespace has the original
        // pointer to compare with.
        FeriteNamespaceBucket *declared = ferite_find_namespace(script, script->mainns, "String", FENS_NS);
        CHECK(declared != NULL && declared->data != NULL, "the script declares String");
        ferite_array_init(script);
        ferite_string_init(script);
        ferite_number_init(script);
        if (declared != NULL)
            check_own_namespace(script, (FeriteNamespace *)declared->data);
        // Running the script puts the two elements into items. Without this step the first row
        // would find the wrong size.
        ferite_script_execute(script);
        CHECK(!ferite_has_runtime_error(script), "the fixture runs");
        check_calls(script);
    }
    // The script goes before the engine is shut down.
    if (script != NULL)
        ferite_script_delete(script);
    ferite_deinit();

    if (failures == 0)
        printf("natives: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
