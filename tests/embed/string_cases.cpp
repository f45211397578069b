// ferite_str_new and the string-variable constructors copy exactly the bytes given.
#include "harness.h"

namespace {

struct StringRow {
    const char *data;
    // Zero does not mean an empty string here: the rows expect the bytes up to the first NUL, so
    // {"a\0b", 0} gives "a" while {"a\0b", 3} keeps all three bytes.
    size_t length;
    std::string expected;
};

const StringRow STRINGS[] = {
    {"abc", 3, "abc"},
    {"abc", 0, "abc"},
    {"abcdef", 2, "ab"},
    {"\0ab", 3, std::string("\0ab", 3)},
    {"\0\0", 2, std::string("\0\0", 2)},
    {"a\0b", 3, std::string("a\0b", 3)},
    {"a\0b", 0, "a"},
    {"\0ab", 0, ""},
    {"", 0, ""},
};

void check_string(const FeriteString *s, const StringRow &row, const std::string &what)
{
    CHECK(s != nullptr, what);
    if (!s) return;
    CHECK_EQ(bytes(s->data, s->length), row.expected, what);
    CHECK(s->data[s->length] == 0, what + " ends in NUL");
}

std::string describe(const StringRow &row)
{
    // A zero length is shown as one byte, which every row can supply because even "" has its
    // terminator; {"abc", 0} thus prints one byte of data beside the length 0.
    return "(" + show(bytes(row.data, row.length ? row.length : 1)) + ", " + std::to_string(row.length) + ")";
}

void str_new()
{
    FeriteScript *script = compile("");
    for (const StringRow &row : STRINGS) {
        FeriteString *s = ferite_str_new(script, row.data, row.length, FE_CHARSET_DEFAULT);
        check_string(s, row, "ferite_str_new" + describe(row));
        FeriteVariable *copy = ferite_create_string_variable(script, "copy", s, FE_STATIC);
        // Destroying the source before the copy is read makes the next check cover ownership: the
        // variable must hold its own bytes, not point into s.
        ferite_str_destroy(script, s);
        check_string(VAS(copy), row, "ferite_create_string_variable from it, after it was destroyed");
        ferite_variable_destroy(script, copy);
        FeriteVariable *v = ferite_create_string_variable_from_ptr(script, "v", row.data, row.length, 0, FE_ALLOC);
        check_string(VAS(v), row, "ferite_create_string_variable_from_ptr" + describe(row));
        ferite_variable_destroy(script, v);
    }
    ferite_script_delete(script);
}

}  // namespace

void add_string_cases(Cases &cases)
{
    cases.push_back({"strings/exact bytes copied", str_new});
}
