// The Array namespace: element count, key test and removal by index or key; adding and taking
// elements at either end or at a position, searching, joining, the keys, and sorted copies.
#include <math.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "natives.h"

FE_NATIVE_FUNCTION(ferite_array_size)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    return result_int(script, array->size);
}

FE_NATIVE_FUNCTION(ferite_array_key_exists)
{
    FeriteUnifiedArray *array = NULL;
    FeriteString *key = NULL;
    ferite_get_parameters(params, 2, &array, &key);
    // The key is handed over as a C string, so a key holding a NUL is looked up only up to it.
    return result_bool(script, ferite_hash_get(script, array->hash, key->data) != NULL);
}

FE_NATIVE_FUNCTION(ferite_array_delete_at)
{
    FeriteUnifiedArray *array = NULL;
    double index = 0;
    ferite_get_parameters(params, 2, &array, &index);
    // Bounds are the array library's to check; it raises a catchable error when out of range.
    ferite_uarray_del_index(script, array, number_to_i32(index));
    return result_void(script);
}

FE_NATIVE_FUNCTION(ferite_array_del)
{
    FeriteUnifiedArray *array = NULL;
    FeriteString *key = NULL;
    ferite_get_parameters(params, 2, &array, &key);
    // A key no element has leaves the array as it is.
    ferite_uarray_del_key(script, array, key);
    return result_void(script);
}

namespace {

// The element at index handed back, then removed; void when there is none.
FeriteVariable *take_element(FeriteScript *script, FeriteUnifiedArray *array, int index)
{
    FeriteVariable *element = ferite_uarray_get_index(script, array, index);
    if (element == NULL)
        return result_void(script);
    FeriteVariable *result = result_copy(script, element);
    ferite_uarray_del_index(script, array, index);
    return result;
}

} // namespace

FE_NATIVE_FUNCTION(ferite_array_push)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    ferite_uarray_insert(script, array, array->size, params[1], NULL);
    return result_void(script);
}

FE_NATIVE_FUNCTION(ferite_array_pop)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    return take_element(script, array, array->size - 1);
}

FE_NATIVE_FUNCTION(ferite_array_unshift)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    ferite_uarray_insert(script, array, 0, params[1], NULL);
    return result_void(script);
}

FE_NATIVE_FUNCTION(ferite_array_shift)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    return take_element(script, array, 0);
}

FE_NATIVE_FUNCTION(ferite_array_insert)
{
    FeriteUnifiedArray *array = NULL;
    double index = 0;
    ferite_get_parameters(params, 2, &array, &index);
    // A position outside 0 to the size is the catchable bounds error, as for deleteAt.
    ferite_uarray_insert(script, array, number_to_i32(index), params[2], NULL);
    return result_void(script);
}

FE_NATIVE_FUNCTION(ferite_array_find)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    for (int i = 0; i < array->size; i++) {
        if (ferite_variables_equal(script, ferite_uarray_get_index(script, array, i), params[1]))
            return result_int(script, i);
    }
    return result_int(script, -1);
}

/*
 * Every element is first turned into text of its own: an object's toString is script code,
 * which may change the array (or the separator's variable) while the join is under way, or
 * raise an error. The result is then made at its final length in one piece.
 */
FE_NATIVE_FUNCTION(ferite_array_join)
{
    FeriteUnifiedArray *array = NULL;
    FeriteString *separator_argument = NULL;
    ferite_get_parameters(params, 2, &array, &separator_argument);
    std::string separator(separator_argument->data, separator_argument->length);
    HeldStrings texts(script);
    for (int i = 0; i < array->size; i++) {
        FeriteVariable *element = ferite_uarray_get_index(script, array, i);
        if (element != NULL)
            texts.add(ferite_variable_to_str(script, element));
    }
    size_t length = texts.all().empty() ? 0 : separator.size() * (texts.all().size() - 1);
    for (FeriteString *text : texts.all())
        length += text->length;
    FeriteVariable *result =
        ferite_create_string_variable_from_ptr(script, RESULT_STRING, NULL, length, FE_CHARSET_DEFAULT, FE_ALLOC);
    if (result == NULL) {
        ferite_error(script, 0, "String too long");
        return result_void(script);
    }
    char *out = VAS(result)->data;
    for (size_t i = 0; i < texts.all().size(); i++) {
        if (i > 0) {
            memcpy(out, separator.data(), separator.size());
            out += separator.size();
        }
        memcpy(out, texts.all()[i]->data, texts.all()[i]->length);
        out += texts.all()[i]->length;
    }
    return native_result(result);
}

FE_NATIVE_FUNCTION(ferite_array_keys)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    HeldVariable keys(script, ferite_create_uarray_variable(script, RESULT_ARRAY, 0, FE_ALLOC));
    for (int i = 0; i < array->size; i++) {
        FeriteString *key = ferite_uarray_get_key(script, array, i);
        if (key == NULL)
            continue;
        HeldVariable text(script, ferite_create_string_variable(script, "key", key, FE_ALLOC));
        ferite_uarray_insert(script, VAUA(keys.get()), VAUA(keys.get())->size, text.get(), NULL);
    }
    return native_result(keys.release());
}

namespace {

/*
 * The order sort gives: numbers by value (NaN after every other number), then strings by
 * their bytes (a prefix first), then every other kind of element in the order it stood.
 */
struct SortKey {
    int group;  // 0 numbers, 1 NaN, 2 strings, 3 the rest
    bool integer;
    long whole;
    double real;
    const FeriteString *text;
    int position;
};

SortKey sort_key(FeriteVariable *element, int position)
{
    SortKey key = {3, false, 0, 0, NULL, position};
    switch (F_VAR_TYPE(element)) {
    case F_VAR_LONG:
        key.group = 0;
        key.integer = true;
        key.whole = VAI(element);
        key.real = (double)VAI(element);
        break;
    case F_VAR_DOUBLE:
        key.group = isnan(VAF(element)) ? 1 : 0;
        key.real = VAF(element);
        break;
    case F_VAR_STR:
        key.group = 2;
        key.text = VAS(element);
        break;
    }
    return key;
}

// Whether a comes before b in ascending order; false for elements that are equal.
bool ascending(const SortKey &a, const SortKey &b)
{
    if (a.group != b.group)
        return a.group < b.group;
    if (a.group == 0)
        return a.integer && b.integer ? a.whole < b.whole : a.real < b.real;
    if (a.group == 2) {
        size_t common = std::min(a.text->length, b.text->length);
        int order = memcmp(a.text->data, b.text->data, common);
        return order != 0 ? order < 0 : a.text->length < b.text->length;
    }
    return false;
}

FeriteVariable *sorted_copy(FeriteScript *script, FeriteUnifiedArray *array, bool descending)
{
    std::vector<SortKey> keys;
    for (int i = 0; i < array->size; i++)
        keys.push_back(sort_key(ferite_uarray_get_index(script, array, i), i));
    // Descending is ascending turned round; equal elements keep their order either way.
    std::stable_sort(keys.begin(), keys.end(), [descending](const SortKey &a, const SortKey &b) {
        return descending ? ascending(b, a) : ascending(a, b);
    });
    HeldVariable sorted(script, ferite_create_uarray_variable(script, RESULT_ARRAY, array->size, FE_ALLOC));
    FeriteUnifiedArray *into = VAUA(sorted.get());
    for (const SortKey &key : keys) {
        ferite_uarray_insert(script, into, into->size, ferite_uarray_get_index(script, array, key.position),
                             ferite_uarray_get_key(script, array, key.position));
    }
    return native_result(sorted.release());
}

} // namespace

FE_NATIVE_FUNCTION(ferite_array_sort)
{
    FeriteUnifiedArray *array = NULL;
    ferite_get_parameters(params, 1, &array);
    return sorted_copy(script, array, false);
}

FE_NATIVE_FUNCTION(ferite_array_sort_direction)
{
    FeriteUnifiedArray *array = NULL;
    double direction = 0;
    ferite_get_parameters(params, 2, &array, &direction);
    return sorted_copy(script, array, direction != 0);
}

extern "C" void ferite_array_init(FeriteScript *script)
{
    static const NativeFunction natives[] = {
        {"size", ferite_array_size, "A"},
        {"keyExists", ferite_array_key_exists, "As"},
        {"deleteAt", ferite_array_delete_at, "an"},
        {"del", ferite_array_del, "as"},
        {"del", ferite_array_delete_at, "an"},
        {"push", ferite_array_push, "av"},
        {"pop", ferite_array_pop, "a"},
        {"unshift", ferite_array_unshift, "av"},
        {"shift", ferite_array_shift, "a"},
        {"insert", ferite_array_insert, "anv"},
        {"find", ferite_array_find, "Av"},
        {"join", ferite_array_join, "As"},
        {"keys", ferite_array_keys, "A"},
        {"sort", ferite_array_sort, "A"},
        {"sort", ferite_array_sort_direction, "An"},
    };
    static const NativeConstant constants[] = {
        {"SORT_ASCENDING", 0},
        {"SORT_DESCENDING", 1},
    };
    FeriteNamespace *array = find_or_register_namespace(script, "Array");
    register_functions(script, array, natives);
    register_constants(script, array, constants);
}
