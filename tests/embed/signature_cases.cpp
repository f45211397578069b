// Calls checked against a native's signature string before the native runs, and
// signature strings refused at registration.
#include <cstdint>
#include <vector>
#include "harness.h"

namespace {

// Every row of calls is run twice, once in a namespace and once at top level: a script calls f
// inside a monitor block, and both its output and the overload that ran are checked. The natives
// report through two file-level integers, which run_call resets before executing, so a refused
// call must leave them untouched. A second table feeds signature strings to the function that
// creates natives and checks which ones it turns down.
struct CallRow {
    std::vector<const char *> signatures;   // overloads registered under one name
    const char *args;                       // the script's argument list
    int chosen;                             // the overload that must run, or -1: none fits
    const char *types;                      // the argument types the refusal names
};

// A boolean passes as "n", while a string holding a digit does not. A null fits "o", yet a refusal
// names its type as "object". After "n." further arguments of any type may follow, but the first
// must still be a number. With the overloads "n" and "s", the argument "x" must pick index 1. The
// last row passes 35 arguments to one call.
const CallRow CALLS[] = {
    {{""}, "", 0, ""},
    {{""}, "1", -1, "number"},
    {{"n"}, "1", 0, ""},
    {{"n"}, "2.5", 0, ""},
    {{"n"}, "true", 0, ""},
    {{"n"}, "\"1\"", -1, "string"},
    {{"n"}, "", -1, ""},
    {{"n"}, "1, 2", -1, "number,number"},
    {{"n"}, "a", -1, "array"},
    {{"n"}, "null", -1, "object"},
    {{"s"}, "\"x\"", 0, ""},
    {{"s"}, "1", -1, "number"},
    {{"s"}, "o", -1, "object"},
    {{"a"}, "a", 0, ""},
    {{"a"}, "\"x\"", -1, "string"},
    {{"A"}, "a", 0, ""},
    {{"A"}, "\"x\"", -1, "string"},
    {{"o"}, "o", 0, ""},
    {{"o"}, "null", 0, ""},
    {{"o"}, "a", -1, "array"},
    {{"ns"}, "1, \"x\"", 0, ""},
    {{"ns"}, "\"x\", 1", -1, "string,number"},
    {{"nsao"}, "1, \"x\", a, o", 0, ""},
    {{"nsao"}, "1, \"x\", a, 1", -1, "number,string,array,number"},
    {{"nsao"}, "1, \"x\", a", -1, "number,string,array"},
    {{"n", "s"}, "\"x\"", 1, ""},
    {{"n", "s"}, "7", 0, ""},
    {{"n", "s"}, "a", -1, "array"},
    {{"v"}, "a", 0, ""},
    {{"n."}, "1", 0, ""},
    {{"n."}, "1, \"x\", a", 0, ""},
    {{"n."}, "\"x\"", -1, "string"},
    {{"o"}, "Thing", -1, "class"},
    {{"n."}, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35", 0, ""},
};

// -1 means that no native ran, the same value a row uses in chosen when nothing fits.
int g_called = -1;
int g_count = -1;

FE_NATIVE_FUNCTION(overload_native)
{
    // odata carries the overload's index itself, stored as a pointer value by run_call, and does
    // not point at anything.
    g_called = static_cast<int>(reinterpret_cast<std::intptr_t>(function->odata));
    g_count = ferite_get_parameter_count(params);
    FE_RETURN_VOID;
}

int argument_count(const char *args)
{
    // Counting starts at 1 for the argument before the first comma, so an empty list has to be
    // answered separately.
    if (!*args) return 0;
    int n = 1;
    // Each comma is taken as a separator: 1, "x", a has two and gives 3. A row's arguments
    // therefore must not contain a comma inside a string or a nested call.
    for (const char *c = args; *c; c++) n += *c == ',';
    return n;
}

void run_call(const CallRow &row, bool top_level)
{
    std::string call = std::string(top_level ? "f(" : "Sig.f(") + row.args + ")";
    std::string source = "class Thing { }\n"
                         "array a;\n"
                         "object o = new Thing();\n"
                         "monitor { " + call + "; Test.say(\"returned\"); }\n"
                         "handle { Test.say(err.str); }\n";
    FeriteScript *script = compile(source.c_str());
    FeriteNamespace *ns = top_level ? nullptr : add_namespace(script, "Sig");
    for (size_t i = 0; i < row.signatures.size(); i++)
        if (FeriteFunction *f = add_native(script, ns, "f", overload_native, row.signatures[i]))
            f->odata = reinterpret_cast<void *>(static_cast<std::intptr_t>(i));
    // The overloads of one name hang together through next. Counting them first shows a lost
    // registration as such, before it turns up as a wrongly refused call.
    FeriteNamespaceBucket *b = ferite_find_namespace(script, ns ? ns : script->mainns, "f", FENS_FNC);
    size_t overloads = 0;
    for (FeriteFunction *f = b ? static_cast<FeriteFunction *>(b->data) : nullptr; f; f = f->next) overloads++;
    CHECK_EQ(overloads, row.signatures.size(), "the overload list found for f");
    g_called = -1;
    g_count = -1;
    std::string said = execute(script);
    if (row.chosen >= 0) {
        // "returned" is printed only if the call raised no error, because the handle block takes
        // over otherwise.
        CHECK_EQ(said, std::string("returned\n"), call);
    } else {
        // For "ns" called with "x", 1 the text names Sig.f(string,number). At top level the place
        // of the namespace reads "(null)". The message ends in its own newline, and the one added
        // below comes from Test.say.
        std::string message = std::string("Error: Unable to find method ") + (top_level ? "(null)" : "Sig") + ".f(" +
                              row.types + ") that accepts the parameters passed.\n";
        CHECK_EQ(said, message + "\n", call);
    }
    // For a refused call this compares -1 with -1, which fails if the native ran before the error
    // was raised.
    CHECK_EQ(g_called, row.chosen, "the overload that ran for " + call);
    if (row.chosen >= 0) CHECK_EQ(g_count, argument_count(row.args), "ferite_get_parameter_count for " + call);
    ferite_script_delete(script);
}

// Gives each case a distinct name: the overloads "n" and "s" called with 7 become "n" "s" (7),
// quotes included.
std::string describe(const CallRow &row)
{
    std::string sigs;
    for (const char *s : row.signatures) sigs += std::string(sigs.empty() ? "\"" : " \"") + s + "\"";
    return sigs + " (" + row.args + ")";
}

struct RefusalRow {
    const char *signature;
    bool accepted;
};

// One unknown letter is enough to refuse the whole string, wherever it stands, and a space counts
// as one. Case matters: "N" is refused although "n" is a known letter.
const RefusalRow REFUSALS[] = {
    {"x", false}, {"nx", false}, {"N", false}, {"b", false}, {"n s", false}, {"sz", false},
    {"", true},   {"v", true},   {"?", true},  {"n.", true}, {"nsao", true},
};

FE_NATIVE_FUNCTION(never_called) { FE_RETURN_VOID; }

void refusals()
{
    FeriteScript *script = compile("Test.say(\"ran\");\n");
    for (const RefusalRow &row : REFUSALS) {
        // Creating and registering are done apart, so that a refusal is seen as a null result. The
        // accepted ones are all registered under the same name g.
        FeriteFunction *f = ferite_create_external_function(script, "g", never_called, row.signature);
        CHECK_EQ(f != nullptr, row.accepted, std::string("creating a native with signature \"") + row.signature + "\"");
        if (f) CHECK(ferite_register_ns_function(script, script->mainns, f), "registering it");
    }
    // The script never calls g; it only has to run normally after the refused attempts.
    CHECK_EQ(execute(script), std::string("ran\n"), "the script after the refusals");
    ferite_script_delete(script);
}

}  // namespace

void add_signature_cases(Cases &cases)
{
    for (const CallRow &row : CALLS) {
        cases.push_back({"signature/Sig.f " + describe(row), [&row] { run_call(row, false); }});
        cases.push_back({"signature/top-level f " + describe(row), [&row] { run_call(row, true); }});
    }
    cases.push_back({"signature/unknown letters refused at registration", refusals});
}
