// Each result kind a native can hand back, as the script sees it, and who owns it afterwards.
#include <cstring>
#include "harness.h"

namespace {

using Builder = FeriteVariable *(*)(FeriteScript *script);

// Checks what a script sees when natives return values, and what happens to those values
// afterwards. In the table tests one native serves every row: run_result_row puts the row in the
// function's odata before executing, and result_native calls the row's builder on each call.
// Results built for a single call carry the disposable mark, which lets the engine release them.
// The later tests instead use variables registered in a namespace, which must outlive the calls
// that return them or stay unchanged when a script assigns to them.
struct ResultRow {
    // More than a label: run_result_row compares this text to choose the script body and the
    // expected output, so renaming a row can change what it tests.
    const char *kind;
    Builder build;
    const char *said;   // what the script says for "" + R.result() (or for R.describe when void)
};

// The class must come from the already compiled script. FENS_CLS limits the lookup to classes,
// which makes the cast of the bucket's data valid; a missing class fails the check and gives null.
FeriteClass *script_class(FeriteScript *script, const char *name)
{
    FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, name, FENS_CLS);
    CHECK(b != nullptr, std::string("class ") + name + " is found");
    return b ? static_cast<FeriteClass *>(b->data) : nullptr;
}

// Marks a variable as a temporary that the engine may release once the script has used it, and
// returns the same pointer so it can wrap a return expression. It must not be used on a variable
// that something else still holds.
FeriteVariable *disposable(FeriteVariable *v)
{
    MARK_VARIABLE_AS_DISPOSABLE(v);
    return v;
}

const ResultRow RESULTS[] = {
    {"integer", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_LONG(42); }, "42 43"},
    {"float", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_DOUBLE(2.5); }, "2.500000 3.500000"},
    {"true", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_TRUE; }, "true"},
    {"false", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_FALSE; }, "false"},
    {"string",
     [](FeriteScript *script) {
         return disposable(ferite_create_string_variable_from_ptr(script, "r", "hello", 5, FE_CHARSET_DEFAULT, FE_STATIC));
     },
     "hello"},
    {"byte string",
     [](FeriteScript *script) {
         // Five counted bytes: NUL, a, NUL, b, NUL. Without the count the string would end at
         // once.
         return disposable(ferite_create_string_variable_from_ptr(script, "r", "\0a\0b\0", 5, FE_CHARSET_DEFAULT, FE_STATIC));
     },
     "\0a\0b\0"},
    {"string copied then changed in place",
     [](FeriteScript *script) {
         FeriteString *temp = ferite_str_new(script, "lower", 5, 0);
         // temp is destroyed on the next line and the variable is then written to, so both steps
         // work only if FE_ALLOC gave the variable its own bytes. Changing the first one turns
         // "lower" into "Lower".
         FeriteVariable *v = ferite_create_string_variable(script, "string:toLower", temp, FE_ALLOC);
         ferite_str_destroy(script, temp);
         VAS(v)->data[0] = 'L';
         return disposable(v);
     },
     "Lower"},
    {"byte string from a buffer freed afterwards",
     [](FeriteScript *script) {
         // Four bytes hold "buf" and its NUL, while the length passed below is 3.
         char *buffer = static_cast<char *>(ferite_malloc(4, __FILE__, __LINE__, script));
         std::memcpy(buffer, "buf", 4);
         FeriteVariable *v = ferite_create_string_variable_from_ptr(script, "getcwd", buffer, 3, 0, FE_ALLOC);
         // Overwriting before the free makes sharing visible: a variable still pointing at the
         // buffer would read "xxx", whereas freed memory might happen to keep the old text.
         std::memset(buffer, 'x', 4);
         ferite_free(buffer, __FILE__, __LINE__, script);
         return disposable(v);
     },
     "buf"},
    {"string up to the first NUL",
     [](FeriteScript *script) {
         // Length 0 asks for the text to be measured, so only the three bytes before the embedded
         // NUL are taken.
         return disposable(ferite_create_string_variable_from_ptr(script, "r", "abc\0def", 0, FE_CHARSET_DEFAULT, FE_STATIC));
     },
     "abc"},
    {"void", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_VOID; }, "void"},
    {"null object", [](FeriteScript *script) -> FeriteVariable * { FE_RETURN_NULL_OBJECT; }, "null"},
    {"built object", [](FeriteScript *script) { return ferite_build_object(script, script_class(script, "Thing")); },
     "n=5"},
};

FE_NATIVE_FUNCTION(result_native)
{
    // Relies on odata having been set to the row before the script runs.
    return static_cast<const ResultRow *>(function->odata)->build(script);
}

// The script variable the native received, described from the C side.
FE_NATIVE_FUNCTION(describe_native)
{
    // Read directly from params because the signature is "v" and the type is only known by
    // looking.
    FeriteVariable *v = params[0];
    std::string d;
    switch (F_VAR_TYPE(v)) {
    case F_VAR_VOID: d = "void"; break;
    // A null object still has the object type, so the pointer is tested before the name is read.
    case F_VAR_OBJ: d = VAO(v) ? std::string("object ") + VAO(v)->name : "null"; break;
    default: d = "type " + std::to_string(F_VAR_TYPE(v)); break;
    }
    return disposable(ferite_create_string_variable_from_ptr(script, "r", d.c_str(), d.size(), 0, FE_ALLOC));
}

// The constructor would say a line of its own. The expected output of the built object row has no
// such line, so ferite_build_object must fill in n = 5 without running the constructor.
const char *RESULT_SCRIPT =
    "class Thing {\n"
    "    number n = 5;\n"
    "    constructor() { Test.say(\"constructor ran\"); }\n"
    "    function show() { return \"n=\" + .n; }\n"
    "}\n";

void run_result_row(const ResultRow &row)
{
    // Held as a std::string so that the comparisons below look at the text and not at pointers.
    std::string kind = row.kind;
    std::string body = "number i;\nobject t;\n";
    // Adding 1 shows that the result works as a number: 42 gives 43 and 2.5 gives 3.500000. Void
    // and null results go through R.describe instead of being joined to a string.
    if (kind == "integer" || kind == "float")
        body += "Test.say(\"\" + R.result() + \" \" + (R.result() + 1));\n";
    else if (kind == "void" || kind == "null object")
        body += "Test.say(R.describe(R.result()));\n";
    else if (kind == "built object")
        body += "t = R.result();\nTest.say(t.show());\nTest.say(R.describe(t));\n";
    else
        body += "Test.say(\"\" + R.result());\n";
    // Many calls whose results are dropped: the leak check shows whether each was released.
    body += "for (i = 0; i < 100; i++) R.result();\n";
    std::string source = std::string(RESULT_SCRIPT) + body;
    FeriteScript *script = compile(source.c_str());
    FeriteNamespace *r = add_namespace(script, "R");
    FeriteFunction *f = add_native(script, r, "result", result_native, "");
    // The cast is only needed to fit odata; result_native reads the row back as const.
    if (f) f->odata = const_cast<ResultRow *>(&row);
    add_native(script, r, "describe", describe_native, "v");
    // This row starts with a NUL, so converting it without the count would give an empty string.
    std::string expected = (kind == "byte string" ? std::string(row.said, 5) : std::string(row.said)) + "\n";
    if (kind == "built object") expected += "object Thing\n";
    CHECK_EQ(execute(script), expected, "what the script says");
    CHECK(f == nullptr || f->odata == &row, "the engine leaves FeriteFunction.odata alone");
    ferite_script_delete(script);
}

// Natives handing back variables the host registered: the engine must use them
// without releasing them.
FE_NATIVE_FUNCTION(registered_native) { return static_cast<FeriteVariable *>(function->odata); }

// The loop hands out the same three variables three times. The script then changes only its own
// side: n goes from 7 to 8, s gains "!", and o becomes null, while R.count, R.name and R.keep must
// still read 7, lamp and n=5.
void registered_results()
{
    FeriteScript *script = compile(
        "class Thing { number n = 5; function show() { return \"n=\" + .n; } }\n"
        "number i;\n"
        "number n;\n"
        "string s;\n"
        "object o;\n"
        "for (i = 0; i < 3; i++) { n = R.number(); s = R.string(); o = R.object(); }\n"
        "n = n + 1;\n"
        "s = s + \"!\";\n"
        "o = null;\n"
        "Test.say(\"\" + n + \" \" + s + \" \" + R.count + \" \" + R.name + \" \" + R.keep.show());\n");
    FeriteNamespace *r = add_namespace(script, "R");
    FeriteVariable *count = ferite_create_number_long_variable(script, "count", 7, FE_STATIC);
    FeriteVariable *name = ferite_create_string_variable_from_ptr(script, "name", "lamp", 0, 0, FE_STATIC);
    FeriteClass *thing = script_class(script, "Thing");
    FeriteVariable *keep = thing ? ferite_build_object(script, thing) : nullptr;
    // Clears the mark that would let the engine release the object after one R.object() call,
    // although the namespace and the later passes of the loop still need it.
    if (keep) UNMARK_VARIABLE_AS_DISPOSABLE(keep);
    CHECK(ferite_register_ns_variable(script, r, "count", count), "registering R.count");
    CHECK(ferite_register_ns_variable(script, r, "name", name), "registering R.name");
    if (keep) CHECK(ferite_register_ns_variable(script, r, "keep", keep), "registering R.keep");
    // Same order as the native names below, since the loop pairs them by index.
    FeriteVariable *vars[] = {count, name, keep};
    const char *natives[] = {"number", "string", "object"};
    for (int i = 0; i < 3; i++)
        if (FeriteFunction *f = add_native(script, r, natives[i], registered_native, "")) f->odata = vars[i];
    CHECK_EQ(execute(script), std::string("8 lamp! 7 lamp n=5\n"), "what the script says");
    // These checks read the variables themselves, so they have to come before the script is
    // deleted.
    FeriteNamespaceBucket *b = ferite_find_namespace(script, script->mainns, "R.name", FENS_VAR);
    CHECK(b && b->data == name, "R.name is still the registered variable");
    CHECK_EQ(std::string(FE_STR2PTR(name), FE_STRLEN(name)), std::string("lamp"), "R.name after the run");
    CHECK_EQ(VAI(count), 7L, "R.count after the run");
    CHECK(keep && VAO(keep) != nullptr && std::string(VAO(keep)->name) == "Thing", "R.keep still holds its object");
    ferite_script_delete(script);
}

// A namespace variable marked FINALSET is read-only for scripts: assignment is an
// error and ++ leaves it alone silently, as for a final variable already set.
void read_only_variable()
{
    FeriteScript *script = compile(
        "monitor { R.fixed = 2; } handle { Test.say(err.str); }\n"
        "monitor { R.fixed++; } handle { Test.say(\"refused ++\"); }\n"
        "Test.say(\"\" + R.fixed);\n");
    FeriteVariable *fixed = ferite_create_number_long_variable(script, "fixed", 1, FE_STATIC);
    // The value 1 is set at creation; from here on scripts cannot change it.
    MARK_VARIABLE_AS_FINALSET(fixed);
    CHECK(ferite_register_ns_variable(script, add_namespace(script, "R"), "fixed", fixed), "registering R.fixed");
    // One error, from the assignment. "refused ++" is absent because ++ raises nothing, and the
    // final 1 shows that neither statement had an effect.
    CHECK_EQ(execute(script), std::string("Error: Can not assign to a constant variable.\n\n1\n"),
             "what the script says");
    ferite_script_delete(script);
}

}  // namespace

void add_result_cases(Cases &cases)
{
    for (const ResultRow &row : RESULTS)
        cases.push_back({std::string("result/") + row.kind, [&row] { run_result_row(row); }});
    cases.push_back({"result/registered variables are not released", registered_results});
    cases.push_back({"result/FINALSET namespace variable is read-only", read_only_variable});
}
