// ferite_find_namespace paths and kind filters, natives joining a namespace the script
// declared, and names registered between compile and execution.
#include "harness.h"

namespace {

// `top` is a variable inside A and a function at the top level, so a lookup must get both the path
// and the kind right.
const char *TREE =
    "namespace A {\n"
    "    number top = 1;\n"
    "    namespace B {\n"
    "        number c = 4;\n"
    "        function f() { }\n"
    "    }\n"
    "    class K { }\n"
    "}\n"
    "global { number g = 2; }\n"
    "function top() { }\n"
    "class C { }\n";

// A row with `found` 0 has no name to compare, so its `name` is null.
struct LookupRow {
    const char *path;
    int kind;
    int found;           // the bucket's type, or 0 for NULL
    const char *name;    // the found item's own name
};

// Kind 0 accepts whatever the path leads to; another kind must match, so A.B.c is found as a
// variable but not as a function. Only namespaces can be passed through: A.B.c.d and A.K.x fail
// because c is a variable and K a class. B.c fails from the top level because the search does not
// look inside A unasked. Leading, trailing and doubled dots find nothing.
const LookupRow LOOKUPS[] = {
    {"A", FENS_NS, FENS_NS, "A"},
    {"A", 0, FENS_NS, "A"},
    {"A", FENS_VAR, 0, nullptr},
    {"A", FENS_CLS, 0, nullptr},
    {"A.B", FENS_NS, FENS_NS, "B"},
    {"A.B.c", FENS_VAR, FENS_VAR, "c"},
    {"A.B.c", 0, FENS_VAR, "c"},
    {"A.B.c", FENS_FNC, 0, nullptr},
    {"A.B.f", FENS_FNC, FENS_FNC, "f"},
    {"A.B.f", FENS_NS, 0, nullptr},
    {"A.K", FENS_CLS, FENS_CLS, "K"},
    {"A.K", 0, FENS_CLS, "K"},
    {"A.K", FENS_NS, 0, nullptr},
    {"A.top", FENS_VAR, FENS_VAR, "top"},
    {"top", FENS_FNC, FENS_FNC, "top"},
    {"top", FENS_VAR, 0, nullptr},
    {"g", FENS_VAR, FENS_VAR, "g"},
    {"C", FENS_CLS, FENS_CLS, "C"},
    {"Obj", FENS_CLS, FENS_CLS, "Obj"},
    {"A.missing", 0, 0, nullptr},
    {"A.B.c.d", 0, 0, nullptr},
    {"A.K.x", 0, 0, nullptr},
    {"missing.c", 0, 0, nullptr},
    {"B.c", 0, 0, nullptr},
    {"", 0, 0, nullptr},
    {"A.", 0, 0, nullptr},
    {".A", 0, 0, nullptr},
    {"A..B", 0, 0, nullptr},
};

// The bucket's type says what `data` points to, so it has to be checked before each cast.
// Variables keep their name in `vname`, the others in `name`.
std::string bucket_name(FeriteNamespaceBucket *b)
{
    switch (b->type) {
    case FENS_NS: return static_cast<FeriteNamespace *>(b->data)->name;
    case FENS_VAR: return static_cast<FeriteVariable *>(b->data)->vname;
    case FENS_FNC: return static_cast<FeriteFunction *>(b->data)->name;
    case FENS_CLS: return static_cast<FeriteClass *>(b->data)->name;
    }
    return "?";
}

void lookups()
{
    FeriteScript *script = compile(TREE);
    // The script is run first, so the value of A.B.c checked below is the one left after
    // execution.
    execute(script);
    for (const LookupRow &row : LOOKUPS) {
        std::string what = std::string("ferite_find_namespace(\"") + row.path + "\", " + std::to_string(row.kind) + ")";
        FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, row.path, row.kind);
        CHECK_EQ(b ? b->type : 0, row.found, what);
        // Names are compared only when the type is the expected one; otherwise row.name could be
        // null, and std::string cannot be built from that.
        if (b && row.found && b->type == row.found) CHECK_EQ(bucket_name(b), std::string(row.name), what + " name");
    }
    FeriteNamespaceBucket *a = ferite_find_namespace(script, script->mainns, "A", FENS_NS);
    FeriteNamespaceBucket *c = ferite_find_namespace(script, script->mainns, "A.B.c", FENS_VAR);
    FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, "A.B", FENS_NS);
    FeriteNamespaceBucket *k = ferite_find_namespace(script, script->mainns, "A.K", FENS_CLS);
    FeriteNamespaceBucket *f = ferite_find_namespace(script, script->mainns, "A.B.f", FENS_FNC);
    // The CHECKs report a failed lookup without stopping the case, so the pointers are tested here
    // before use.
    if (a && c && b && k && f) {
        FeriteNamespace *ans = static_cast<FeriteNamespace *>(a->data);
        CHECK_EQ(VAI(static_cast<FeriteVariable *>(c->data)), 4L, "A.B.c's value");
        CHECK(static_cast<FeriteNamespace *>(b->data)->container == ans, "A.B's container is A");
        CHECK(static_cast<FeriteClass *>(k->data)->container == ans, "A.K's container is A");
        CHECK_EQ(static_cast<FeriteFunction *>(f->data)->type, FNC_IS_INTRL, "A.B.f is a script function");
        // The same variable is reached by a shorter path when the search starts at A. Comparing
        // `data` shows it is that variable and not another with the same name.
        FeriteNamespaceBucket *rel = ferite_find_namespace(script, ans, "B.c", FENS_VAR);
        CHECK(rel && rel->data == c->data, "B.c found from A");
    }
    ferite_script_delete(script);
}

// Takes the text by length and returns it twice over, so "ab" becomes "abab". It serves as the
// string version of Engine.twice.
FE_NATIVE_FUNCTION(join_strings)
{
    FeriteString *a = nullptr;
    ferite_get_parameters(params, 1, &a);
    std::string text = bytes(a->data, a->length) + bytes(a->data, a->length);
    FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", text.c_str(), text.size(), 0, FE_ALLOC));
}

// Returns a double, which is why 2 + 3 appears as 5.000000 in the script's output.
FE_NATIVE_FUNCTION(add_numbers)
{
    double x = 0, y = 0;
    ferite_get_parameters(params, 2, &x, &y);
    FE_RETURN_DOUBLE(x + y);
}

void script_declared_namespace()
{
    // Engine.version, Engine.add and the string form of Engine.twice do not exist yet at this
    // point; the compile must accept the names and leave them to be found at run time.
    FeriteScript *script = compile(
        "namespace Engine {\n"
        "    number x = 1;\n"
        "    function twice(number n) { return n * 2; }\n"
        "}\n"
        "Engine.x = Engine.x + Engine.version;\n"
        "Test.say(\"\" + Engine.x + \" \" + Engine.twice(3) + \" \" + Engine.add(2, 3) + \" \" + Engine.twice(\"ab\"));\n");
    FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, "Engine", FENS_NS);
    CHECK(b != nullptr, "the script's Engine namespace is found");
    if (b) {
        FeriteNamespace *engine = static_cast<FeriteNamespace *>(b->data);
        // Getting the same pointer back means later natives join the script's own namespace and
        // not a second one of that name.
        CHECK(ferite_register_namespace(script, "Engine", script->mainns) == engine,
              "registering Engine again gives the script's namespace");
        add_native(script, engine, "add", add_numbers, "nn");
        CHECK(ferite_register_ns_variable(script, engine, "version",
                                          ferite_create_number_long_variable(script, "version", 10, FE_STATIC)),
              "registering Engine.version");
        FeriteVariable *dup = ferite_create_number_long_variable(script, "x", 5, FE_STATIC);
        // A variable cannot replace one that is there. The refused 5 must also leave x at 1, which
        // the output confirms: 1 + 10 gives 11, where 5 would have given 15.
        CHECK(!ferite_register_ns_variable(script, engine, "x", dup), "registering over the script's Engine.x");
        // Functions may share a name when their parameters differ: this one takes a string, the
        // script's takes a number, and the argument decides which runs.
        add_native(script, engine, "twice", join_strings, "s");
        FeriteFunction *over_var = ferite_create_external_function(script, "x", add_numbers, "nn");
        // A function and a variable, by contrast, cannot share a name in one namespace.
        CHECK(over_var && !ferite_register_ns_function(script, engine, over_var), "a native over the variable Engine.x");
        FeriteFunction *twice = ferite_create_external_function(script, "again", add_numbers, "nn");
        CHECK(twice && ferite_register_ns_function(script, engine, twice), "registering Engine.again");
        // A function that is already registered is refused even when the second registration names
        // a different namespace.
        CHECK(twice && !ferite_register_ns_function(script, script->mainns, twice), "registering Engine.again twice");
        FeriteNamespaceBucket *add = ferite_find_namespace(script, engine, "add", FENS_FNC);
        CHECK(add && static_cast<FeriteFunction *>(add->data)->type == FNC_IS_EXTRL &&
                  static_cast<FeriteFunction *>(add->data)->fncPtr == add_numbers,
              "Engine.add is found as the native");
    }
    // x is 1 + 10 = 11, twice(3) runs the script's function for 6, add(2, 3) runs the native, and
    // twice("ab") runs join_strings.
    CHECK_EQ(execute(script), std::string("11 6 5.000000 abab\n"), "what the script says");
    ferite_script_delete(script);
}

// The length is passed as 0, yet the whole of "hello" is returned, as the expected output below
// shows.
FE_NATIVE_FUNCTION(late_hello) { FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", "hello", 0, 0, FE_STATIC)); }

void registered_after_compile()
{
    // Neither Late, LateClass nor hello exists during this compile. They are used both at the top
    // level and inside a function body, so late lookup is tested in both places.
    FeriteScript *script = compile(
        "function viaFunction() { return Late.Deep.value + hello(); }\n"
        "object o = new LateClass();\n"
        "Test.say(hello() + \" \" + Late.hello() + \" \" + Late.Deep.value + \" \" + viaFunction());\n"
        "Test.say(\"\" + (o instanceof LateClass) + \" \" + LateClass.hello());\n");
    // A null namespace registers at the top level, so the script calls it as plain hello().
    add_native(script, nullptr, "hello", late_hello, "");
    FeriteNamespace *late = add_namespace(script, "Late");
    add_native(script, late, "hello", late_hello, "");
    FeriteNamespace *deep = ferite_register_namespace(script, "Deep", late);
    CHECK(deep && ferite_register_ns_variable(script, deep, "value",
                                              ferite_create_string_variable_from_ptr(script, "value", "v", 0, 0, FE_STATIC)),
          "registering Late.Deep.value");
    FeriteClass *klass = ferite_register_inherited_class(script, script->mainns, "LateClass", nullptr);
    FeriteFunction *m = ferite_create_external_function(script, "hello", late_hello, "");
    // FE_TRUE registers the method as static, so it can be called as LateClass.hello() without an
    // object.
    CHECK(klass && m && ferite_register_class_function(script, klass, m, FE_TRUE), "registering LateClass.hello");
    CHECK_EQ(execute(script), std::string("hello hello v vhello\ntrue hello\n"), "what the script says");
    ferite_script_delete(script);
}

}  // namespace

void add_lookup_cases(Cases &cases)
{
    cases.push_back({"lookup/dotted paths and kind filters", lookups});
    cases.push_back({"lookup/natives join a namespace the script declared", script_declared_namespace});
    cases.push_back({"lookup/registered after compile, found at run time", registered_after_compile});
}
