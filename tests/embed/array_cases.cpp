// Arrays built and taken apart by natives: inserting at a position with or without a key,
// reading elements and keys back, copies of values, the bounds error, and string room that
// a native fills in place.
#include "harness.h"

namespace {

// Builds and changes arrays from C++ and then has a script print them, so that what the natives
// see and what the script sees must agree. arrays() compiles the script, adds its natives to the
// Test namespace and executes last, comparing all that was said in one go. The natives check their
// own steps through CHECK while the script is running. string_room() works on string variables
// directly and executes no script. Both cases reach the runner through add_array_cases().
FeriteVariable *number(FeriteScript *script, long value)
{
    return ferite_create_number_long_variable(script, "n", value, FE_ALLOC);
}

// Test.build(): [ 'b' => "two", [ 1 ], 1, 3 ], made by inserting at the front, the middle and the end.
FE_NATIVE_FUNCTION(build)
{
    FeriteVariable *array = ferite_create_uarray_variable(script, "built", 0, FE_ALLOC);
    FeriteUnifiedArray *a = VAUA(array);
    FeriteVariable *one = number(script, 1), *three = number(script, 3);
    FeriteVariable *two = ferite_create_string_variable_from_ptr(script, "two", "two", 0, 0, FE_ALLOC);
    FeriteString *key = ferite_str_new(script, "b", 1, 0);
    // An index equal to the size appends, so 0 is valid for an empty array and 1 for an array of
    // one.
    CHECK_EQ(ferite_uarray_insert(script, a, 0, one, nullptr), 1, "appending to an empty array");
    CHECK_EQ(ferite_uarray_insert(script, a, 1, three, nullptr), 1, "appending at the size");
    CHECK_EQ(ferite_uarray_insert(script, a, 0, two, key), 1, "inserting at the front under a key");
    // A refused insert returns 0 and must leave the array as it was; the count of four below would
    // be five if this one had gone in.
    CHECK_EQ(ferite_uarray_insert(script, a, 1, one, key), 0, "a key already present");
    // The key is released before the array is read, so the "b" found further down has to be the
    // array's own copy.
    ferite_str_destroy(script, key);

    FeriteVariable *inner = ferite_create_uarray_variable(script, "inner", 0, FE_ALLOC);
    ferite_uarray_insert(script, VAUA(inner), 0, one, nullptr);
    CHECK_EQ(ferite_uarray_insert(script, a, 1, inner, nullptr), 1, "an array in the middle");
    // Inserting does not take over the variable passed in, so the native still releases what it
    // made. `one` went into both arrays but is released once, like the others.
    ferite_variable_destroy(script, inner);
    for (FeriteVariable *v : {one, two, three})
        ferite_variable_destroy(script, v);

    // The order is now "two" under 'b', the array [ 1 ], 1, 3: the front insert moved 1 and 3 up,
    // and the insert at 1 moved them again.
    CHECK_EQ(a->size, 4, "four elements");
    FeriteVariable *first = ferite_uarray_get_index(script, a, 0);
    CHECK(first != nullptr && first->type == F_VAR_STR && std::string(first->vname) == "b",
          "the first element is the string under its key");
    FeriteString *first_key = ferite_uarray_get_key(script, a, 0);
    CHECK(first_key != nullptr && bytes(first_key->data, first_key->length) == "b", "its key, copied in");
    CHECK(ferite_uarray_get_key(script, a, 2) == nullptr, "an element without a key");
    // Reading accepts 0 to size - 1, here 0 to 3, while inserting also accepts the size itself. A
    // read outside that range gives null.
    CHECK(ferite_uarray_get_index(script, a, 4) == nullptr, "past the end");
    CHECK(ferite_uarray_get_index(script, a, -1) == nullptr, "before the start");
    CHECK(ferite_uarray_get_key(script, a, 4) == nullptr, "no key past the end");

    FeriteVariable *copy = ferite_duplicate_variable(script, "copy", first);
    CHECK(!(copy->flags & FE_FLAG_DISPOSABLE), "a copy is not marked disposable");
    // Writing through the copy shows whether the two strings share storage: `first` would read
    // "Two" if they did.
    VAS(copy)->data[0] = 'T';
    CHECK_EQ(bytes(VAS(first)->data, VAS(first)->length), std::string("two"), "a string copy has bytes of its own");
    ferite_variable_destroy(script, copy);
    // `array` is handed to the script here, so it is the one variable made above that is not
    // destroyed in this native. `first` belongs to the array and is not released either.
    FE_RETURN_VAR(array);
}

// Test.insertAt(a, index): inserts 0 at index.
FE_NATIVE_FUNCTION(insert_at)
{
    FeriteUnifiedArray *a = nullptr;
    double index = 0;
    // The script's number arrives as a double and is cast to int without a range check, so 4 and
    // -1 reach the insert unchanged and the engine has to refuse them.
    ferite_get_parameters(params, 2, &a, &index);
    FeriteVariable *zero = number(script, 0);
    ferite_uarray_insert(script, a, static_cast<int>(index), zero, nullptr);
    // The release does not depend on how the insert went, since `zero` stays this native's own
    // either way.
    ferite_variable_destroy(script, zero);
    FE_RETURN_VOID;
}

// Test.intoItself(a): a holds a copy of itself as it stood.
FE_NATIVE_FUNCTION(into_itself)
{
    // The size is read before the insert and used as the index, so this appends. The new element
    // is a snapshot: [ 0, 5, 0 ] becomes [ 0, 5, 0, [ 0, 5, 0 ] ], with no array that contains
    // itself.
    ferite_uarray_insert(script, VAUA(params[0]), VAUA(params[0])->size, params[0], nullptr);
    FE_RETURN_VOID;
}

// Test.text(v) and Test.same(a, b): the text "" + v gives, and whether a == b.
FE_NATIVE_FUNCTION(text_of)
{
    FeriteString *text = ferite_variable_to_str(script, params[0]);
    FeriteVariable *result = ferite_create_string_variable(script, "text", text, FE_ALLOC);
    // `text` is released once the variable has been made from it, so the result must not depend on
    // it.
    ferite_str_destroy(script, text);
    FE_RETURN_VAR(result);
}

FE_NATIVE_FUNCTION(same)
{
    // The script expects 1 and 1.0 to be equal, 1 and true to differ, and strings and arrays to be
    // compared by content.
    FE_RETURN_VAR(ferite_create_boolean_variable(script, "same", ferite_variables_equal(script, params[0], params[1]),
                                                 FE_ALLOC));
}

// Follows `a` from [5]: inserting at 1 gives [5, 0], then at 0 gives [0, 5, 0]. With three
// elements, 4 and -1 are out of range, so both raise an error and leave the array alone. In the
// loop alias is set back to shared each time, so it ends as [ 0, 7 ] and not with three zeros.
void arrays()
{
    FeriteScript *script = compile(
        "array a = [5], shared = [7], alias;\n"
        "number i;\n"
        "Test.say(\"\" + Test.build());\n"
        "Test.insertAt(a, 1);\n"
        "Test.insertAt(a, 0);\n"
        "monitor { Test.insertAt(a, 4); } handle { Test.say(err.str); }\n"
        "monitor { Test.insertAt(a, -1); } handle { Test.say(err.str); }\n"
        "Test.say(\"\" + a);\n"
        "Test.intoItself(a);\n"
        "Test.say(\"\" + a);\n"
        "Test.say(Test.text([1, 2.5, \"x\", true]) + \" \" + Test.text(null));\n"
        "Test.say(\"\" + Test.same(1, 1.0) + Test.same(1, true) + Test.same(\"a\", \"a\") + Test.same([1], [1]));\n"
        // A native changes only its caller's array, not another holder's, on
        // the first call and on the calls after it, which take a shorter way.
        "for (i = 0; i < 3; i++) {\n"
        "    alias = shared;\n"
        "    Test.insertAt(alias, 0);\n"
        "}\n"
        "Test.say(\"\" + shared + \" \" + alias);\n");
    // compile() has already made the Test namespace, so it is looked up here to take more natives.
    // They must be in place before execute() runs the calls to them.
    FeriteNamespaceBucket *ns = ferite_find_namespace(script, script->mainns, "Test", FENS_NS);
    FeriteNamespace *test = static_cast<FeriteNamespace *>(ns->data);
    add_native(script, test, "build", build, "");
    add_native(script, test, "insertAt", insert_at, "an");
    add_native(script, test, "intoItself", into_itself, "a");
    add_native(script, test, "text", text_of, "v");
    add_native(script, test, "same", same, "vv");
    // The blank line after each error comes from two newlines: err.str ends in one and Test.say
    // adds its own.
    CHECK_EQ(execute(script),
             std::string("[ 'b' => \"two\", [ 1 ], 1, 3 ]\n"
                         "Error: Index out of bounds 4, can't insert item\n\n"
                         "Error: Index out of bounds -1, can't insert item\n\n"
                         "[ 0, 5, 0 ]\n"
                         "[ 0, 5, 0, [ 0, 5, 0 ] ]\n"
                         "[ 1, 2.500000, \"x\", true ] null\n"
                         "truefalsetruetrue\n"
                         "[ 7 ] [ 0, 7 ]\n"),
             "what the script said");
    ferite_script_delete(script);
}

void string_room()
{
    FeriteScript *script = compile("");
    // A null source with a length of 3 asks for room instead of copying text.
    FeriteVariable *room = ferite_create_string_variable_from_ptr(script, "room", nullptr, 3, 0, FE_ALLOC);
    CHECK(room != nullptr && VAS(room)->length == 3, "three bytes of room");
    if (room != nullptr) {
        // Reads one byte more than the length, to cover the closing NUL as well.
        CHECK_EQ(bytes(VAS(room)->data, 4), std::string("\0\0\0\0", 4), "NUL bytes and the closing NUL");
        ferite_variable_destroy(script, room);
    }
    // The size_t cast keeps the shift by 33 from overflowing an int; the result is 8589934592
    // bytes, which must be refused with null.
    CHECK(ferite_create_string_variable_from_ptr(script, "huge", nullptr, size_t(1) << 33, 0, FE_ALLOC) == nullptr,
          "no room beyond the longest string");
    ferite_script_delete(script);
}

}  // namespace

void add_array_cases(Cases &cases)
{
    cases.push_back({"arrays/inserted, read back, copied and compared by natives", arrays});
    cases.push_back({"strings/room a native fills in place", string_room});
}
