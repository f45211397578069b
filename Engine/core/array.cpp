// The Array namespace: element count, key test and removal by index.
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

extern "C" void ferite_array_init(FeriteScript *script)
{
    static const NativeFunction natives[] = {
        {"size", ferite_array_size, "a"},
        {"keyExists", ferite_array_key_exists, "as"},
        {"deleteAt", ferite_array_delete_at, "an"},
    };
    register_functions(script, find_or_register_namespace(script, "Array"), natives);
}
