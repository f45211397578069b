// What natives receive: numbers as double, counted strings, and the caller's own arrays.
#include <vector>
#include "harness.h"

namespace {

// Each case compiles a script, registers natives on it, executes it, compares the outcome with an
// expected list or text, and deletes the script. The natives either append what they received to
// file-level vectors, which the case then reads, or return values that the script prints. Those
// vectors are shared by the whole file, so a case that uses one clears it before executing. Table
// rows and single functions alike become entries in the harness's case list at the end.
std::vector<double> g_numbers;
std::vector<std::string> g_strings;

FE_NATIVE_FUNCTION(take_number)
{
    // The start value matches no entry in the expected list, so a parameter that was never filled
    // in shows up as a wrong number.
    double d = -12345;
    ferite_get_parameters(params, 1, &d);
    g_numbers.push_back(d);
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(take_string)
{
    FeriteString *s = nullptr;
    ferite_get_parameters(params, 1, &s);
    // The byte just past the counted ones is checked separately, because the text may hold NUL
    // bytes itself and strlen could not find its end.
    CHECK(s->data[s->length] == 0, "a NUL follows the last byte of " + show(bytes(s->data, s->length)));
    g_strings.push_back(bytes(s->data, s->length));
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(byte_string)
{
    // The length 3 is given outright. The text begins with a NUL byte, so measuring it as a C
    // string would give 0.
    FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", "\0a\0", 3, 0, FE_STATIC));
}

void numbers()
{
    FeriteScript *script = compile(
        "number d = 0.25, i;\n"
        "boolean b = true;\n"
        "P.num(3); P.num(2.5); P.num(-7); P.num(true); P.num(false); P.num(1 / 2); P.num(d * 2);\n"
        "P.num(2147483647 + 1);\n"
        // Calls after a site's first take a shorter way, which converts the same.
        "for (i = 0; i < 3; i++) { P.num(b); P.num(d); P.num(i); }\n");
    // Natives are registered after compiling and before executing, so the script's calls to P.num
    // are written before the function exists.
    add_native(script, add_namespace(script, "P"), "num", take_number, "n");
    g_numbers.clear();
    execute(script);
    // The first eight entries are the single calls: true and false arrive as 1 and 0, 1 / 2
    // divides as integers and gives 0, and 2147483647 + 1 does not wrap. The other nine are three
    // rounds of b, d and i: 1, 0.25, 0, then 1, 0.25, 1, then 1, 0.25, 2.
    std::vector<double> expected = {3, 2.5, -7, 1, 0, 0, 0.5, 2147483648.0, 1, 0.25, 0, 1, 0.25, 1, 1, 0.25, 2};
    CHECK_EQ(g_numbers.size(), expected.size(), "number of calls");
    // Bounded by both sizes, so that a missing or extra call is reported by the size check above
    // and not by reading past the end of either vector.
    for (size_t i = 0; i < expected.size() && i < g_numbers.size(); i++)
        CHECK_EQ(g_numbers[i], expected[i], "argument " + std::to_string(i));
    ferite_script_delete(script);
}

void strings()
{
    FeriteScript *script = compile(
        "string s = \"ab\" + P.bytes();\n"
        "P.str(\"abc\"); P.str(\"\"); P.str(P.bytes()); P.str(s); P.str(s + s);\n");
    FeriteNamespace *p = add_namespace(script, "P");
    add_native(script, p, "str", take_string, "s");
    add_native(script, p, "bytes", byte_string, "");
    g_strings.clear();
    execute(script);
    // Built with a count to keep both NUL bytes. The script's s is then "ab" plus these three
    // bytes, 5 in all, and s + s has 10, which a concatenation that stopped at a NUL would not
    // reach.
    std::string b("\0a\0", 3);
    std::vector<std::string> expected = {"abc", "", b, "ab" + b, "ab" + b + "ab" + b};
    CHECK_EQ(g_strings.size(), expected.size(), "number of calls");
    for (size_t i = 0; i < expected.size() && i < g_strings.size(); i++)
        CHECK_EQ(g_strings[i], expected[i], "argument " + std::to_string(i));
    ferite_script_delete(script);
}

FE_NATIVE_FUNCTION(array_del)
{
    FeriteUnifiedArray *a = nullptr;
    double index = 0;
    ferite_get_parameters(params, 2, &a, &index);
    // The cast drops any fraction but keeps the sign, so -1 reaches the engine as -1. No range
    // check is made here: the out of range and negative rows expect the engine's own error, with
    // the index in its text.
    ferite_uarray_del_index(script, a, static_cast<int>(index));
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(array_unshift)
{
    // The second parameter is passed on as the variable itself, since an unshifted value may be of
    // any type; the rows use both a number and a string. Reading aval directly relies on the
    // signature "av" having made sure that the first parameter is an array.
    ferite_uarray_unshift(script, params[0]->data.aval, params[1]);
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(array_size)
{
    FeriteUnifiedArray *a = nullptr;
    ferite_get_parameters(params, 1, &a);
    FE_RETURN_LONG(a->size);
}

// One array operation and the output it must lead to. The script prints the size and the first two
// elements after the statement, so a statement has to leave at least two elements in `a`.
struct ArrayRow {
    const char *name;
    const char *statement;   // runs on `a` = [10, 20, 30]
    // All the script prints, including any line from the statement itself, without the final
    // newline that run_array_row adds.
    const char *said;
};

// In "twice", [10, 20, 30] becomes [20, 30], then [20, 30, 40], then [30, 40], hence "2 30 40". In
// "unshift then delete" it goes through [5, 10, 20, 30], [10, 20, 30] and [20, 30] to [7, 20, 30].
// The error rows show two newlines because err.str ends in one and Test.say adds another; the
// array must still be whole afterwards. The shared row grows c to four elements while a keeps its
// three.
const ArrayRow ARRAYS[] = {
    {"namespace form", "Array.del(a, 1);", "2 10 30"},
    {"method form", "a.del(0);", "2 20 30"},
    {"last element", "a.del(2);", "2 10 20"},
    {"twice", "a.del(0); a[] = 40; Array.del(a, 0);", "2 30 40"},
    {"global array", "g = a; g.del(1); a = g;", "2 10 30"},
    {"object field", "t.items = a; t.items.del(1); a = t.items;", "2 10 30"},
    {"function parameter", "a = dropFirst(a);", "2 20 30"},
    {"out of range", "monitor { a.del(3); } handle { Test.say(err.str); }",
     "Error: Index out of bounds 3, can't delete item\n\n3 10 20"},
    {"negative index", "monitor { Array.del(a, -1); } handle { Test.say(err.str); }",
     "Error: Index out of bounds -1, can't delete item\n\n3 10 20"},
    {"unshift", "a.unshift(5); Array.unshift(a, \"s\");", "5 s 5"},
    {"unshift then delete", "a.unshift(5); a.del(0); a.del(0); a.unshift(7);", "3 7 20"},
    {"unshift a shared array", "array c = a; c.unshift(1); Test.say(\"\" + c.size() + \" \" + c[0]);", "4 1\n3 10 20"},
};

void run_array_row(const ArrayRow &row)
{
    // The class, the global, the function and the object are declared for every row, though few
    // use them, so that a row needs nothing but its one statement. The array is filled last, just
    // before that statement.
    std::string source = std::string(
                             "class Holder { array items; }\n"
                             "global { array g; }\n"
                             "function dropFirst(array b) { b.del(0); return b; }\n"
                             "object t = new Holder();\n"
                             "array a = [10, 20, 30];\n") +
                         row.statement + "\nTest.say(\"\" + a.size() + \" \" + a[0] + \" \" + a[1]);\n";
    FeriteScript *script = compile(source.c_str());
    // The method form a.del(0) has to reach the same natives as Array.del(a, 0), with the array as
    // first argument; nothing else is registered for it.
    FeriteNamespace *array = add_namespace(script, "Array");
    add_native(script, array, "del", array_del, "an");
    add_native(script, array, "size", array_size, "a");
    add_native(script, array, "unshift", array_unshift, "av");
    CHECK_EQ(execute(script), std::string(row.said) + "\n", row.statement);
    ferite_script_delete(script);
}

// The keyed element found through the array's hash, described from the C side.
FE_NATIVE_FUNCTION(hash_find)
{
    FeriteUnifiedArray *a = nullptr;
    FeriteString *key = nullptr;
    ferite_get_parameters(params, 2, &a, &key);
    // Looks in the hash alone and not among the positions, so "0" finds nothing even though a[0]
    // exists. A null result means no such key and leaves the answer at "none".
    FeriteVariable *v = static_cast<FeriteVariable *>(ferite_hash_get(script, a->hash, key->data));
    std::string d = "none";
    if (v && F_VAR_TYPE(v) == F_VAR_LONG) d = "number " + std::to_string(VAI(v));
    else if (v && F_VAR_TYPE(v) == F_VAR_STR) d = "string " + bytes(FE_STR2PTR(v), FE_STRLEN(v));
    else if (v) d = "type " + std::to_string(F_VAR_TYPE(v));
    // A non-null odata serves as a switch to add the variable's name; hash_lookup sets it. The
    // test of v keeps a failed lookup from being followed.
    if (function->odata && v) d += std::string(" named ") + v->vname;
    FE_RETURN_VAR(ferite_create_string_variable_from_ptr(script, "r", d.c_str(), d.size(), 0, FE_ALLOC));
}

// The array holds 10, 20, 3, "text" and 40 when the lookups start. Deleting position 2 removes the
// element keyed "k", so the key must be gone too, and a[2] is then "text".
const char *HASH_SCRIPT =
    "array a = [10, 20];\n"
    "a[\"k\"] = 3;\n"
    "a[\"s\"] = \"text\";\n"
    "a[] = 40;\n"
    "Test.say(H.find(a, \"k\"));\n"
    "Test.say(H.find(a, \"s\"));\n"
    "Test.say(H.find(a, \"0\"));\n"
    "Test.say(H.find(a, \"1\"));\n"
    "Test.say(H.find(a, \"missing\"));\n"
    "Test.say(H.find(a, \"\"));\n"
    "a.del(2);\n"
    "Test.say(H.find(a, \"k\") + \" \" + a[2]);\n";

void hash_lookup(bool with_names)
{
    FeriteScript *script = compile(HASH_SCRIPT);
    FeriteFunction *f = add_native(script, add_namespace(script, "H"), "find", hash_find, "as");
    add_native(script, add_namespace(script, "Array"), "del", array_del, "an");
    // The pointer stored does not matter, only that it is not null. It must be set before the
    // script runs, because the native reads it on each call.
    if (f && with_names) f->odata = f;
    std::string n = with_names ? " named k" : "", ns = with_names ? " named s" : "";
    // Seven lines for seven Test.say calls: two found keys, four misses, and the last line joining
    // the miss for the deleted "k" to the element that moved into its place.
    CHECK_EQ(execute(script), "number 3" + n + "\nstring text" + ns + "\nnone\nnone\nnone\nnone\nnone text\n", "keyed lookups");
    ferite_script_delete(script);
}

// Deletes at every kind of position (front, back, either side of the middle),
// appends and unshifts on an array whose 9 to 24 keys keep a small, crowded key
// table, checking after each step every element by position and every key
// against a plain array of the keys in order ("" for an element without one).
const char *CHURN_SCRIPT =
    "array h, names;\n"
    "number i, j, pos, seed = 7, bad = 0, n, next = 0;\n"
    "for (i = 0; i < 16; i++) { h[\"k\" + next] = next; names[] = \"k\" + next; next++; }\n"
    "for (i = 0; i < 3000; i++) {\n"
    "    seed = (seed * 16807) % 2147483647;\n"
    "    n = names.size();\n"
    "    if (n < 12 || (n < 28 && seed % 3 == 0)) {\n"
    "        h[\"k\" + next] = next; names[] = \"k\" + next; next++;\n"
    "        if (i % 5 == 0) { h.unshift(-1); names.unshift(\"\"); }\n"
    "    } else {\n"
    "        pos = (seed / 3) % n;\n"
    "        if (i % 7 == 0) pos = 0;\n"
    "        if (i % 7 == 1) pos = n - 1;\n"
    "        if (H.find(h, names[pos]) == \"none\" && names[pos] != \"\") bad++;\n"
    "        h.del(pos);\n"
    "        if (names[pos] != \"\" && H.find(h, names[pos]) != \"none\") bad++;\n"
    "        names.del(pos);\n"
    "    }\n"
    "    for (j = 0; j < names.size(); j++) {\n"
    "        if (names[j] == \"\") { if (h[j] != -1) bad++; }\n"
    "        else if (H.find(h, names[j]) != \"number \" + h[j] || \"k\" + h[j] != names[j]) bad++;\n"
    "    }\n"
    "}\n"
    "Test.say(\"\" + (h.size() == names.size()) + \" \" + (next > 1000) + \" bad \" + bad);\n";

void keyed_churn()
{
    FeriteScript *script = compile(CHURN_SCRIPT);
    add_native(script, add_namespace(script, "H"), "find", hash_find, "as");
    FeriteNamespace *array = add_namespace(script, "Array");
    add_native(script, array, "del", array_del, "an");
    add_native(script, array, "size", array_size, "a");
    add_native(script, array, "unshift", array_unshift, "av");
    // The script counts mismatches in bad and prints one line at the end: both arrays equally
    // long, more than 1000 keys handed out, no mismatch. Its number sequence starts from a fixed
    // seed, so every run makes the same deletes. In the first step the seed becomes 117649, which
    // 3 does not divide, and round 0 forces position 0, so "k0" goes first.
    CHECK_EQ(execute(script), std::string("true true bad 0\n"), "keyed deletes and unshifts");
    ferite_script_delete(script);
}

// The arrays a native was handed, in call order.
std::vector<FeriteUnifiedArray *> g_arrays;

FE_NATIVE_FUNCTION(note_array)
{
    FeriteUnifiedArray *a = nullptr;
    ferite_get_parameters(params, 1, &a);
    // Only the address is kept. The cases compare these pointers and never follow them.
    g_arrays.push_back(a);
    FE_RETURN_LONG(a->size);
}

// An array parameter the native only reads (`A`) is handed the caller's array as it is,
// shared with another variable or not; a plain one (`a`) makes a shared one the caller's
// own copy first, and from then on the two variables hold arrays of their own.
void read_only_arrays()
{
    g_arrays.clear();
    FeriteScript *script = compile(
        "array a = [1, 2], b = a;\n"
        "Test.reads(b); Test.reads(a); Test.changes(b); Test.reads(a); Test.reads(b);\n"
        "b[0] = 5;\n"
        "Test.say(\"\" + a[0] + \" \" + b[0]);\n");
    FeriteNamespace *test = add_namespace(script, "Test");
    add_native(script, test, "reads", note_array, "A");
    add_native(script, test, "changes", note_array, "a");
    // The write to b[0] comes after Test.changes(b) has separated the two variables, so a[0] must
    // still be 1.
    CHECK_EQ(execute(script), std::string("1 5\n"), "the two variables after the calls");
    CHECK_EQ(g_arrays.size(), size_t(5), "calls");
    // Entries 0 to 4 are reads(b), reads(a), changes(b), reads(a) and reads(b). The guard keeps
    // the comparisons from indexing a list that came out shorter.
    if (g_arrays.size() == 5) {
        CHECK(g_arrays[0] == g_arrays[1], "a shared array read twice is one array");
        CHECK(g_arrays[2] != g_arrays[1], "a shared array handed to a native that may change it is a copy");
        CHECK(g_arrays[3] == g_arrays[1] && g_arrays[4] == g_arrays[2], "each variable then holds its own");
    }
    ferite_script_delete(script);
}

}  // namespace

void add_parameter_cases(Cases &cases)
{
    cases.push_back({"parameters/numbers arrive as double", numbers});
    cases.push_back({"parameters/strings arrive counted and NUL-terminated", strings});
    // The lambda captures a reference to an element of ARRAYS itself, which has static storage, so
    // it stays valid when the harness runs the case after this function has returned.
    for (const ArrayRow &row : ARRAYS)
        cases.push_back({std::string("parameters/array delete, ") + row.name, [&row] { run_array_row(row); }});
    cases.push_back({"hash/keyed elements only", [] { hash_lookup(false); }});
    cases.push_back({"hash/element variable named by its key", [] { hash_lookup(true); }});
    cases.push_back({"hash/keys found after deletes anywhere and unshifts", keyed_churn});
    cases.push_back({"parameters/an array only read is handed over shared", read_only_arrays});
}
