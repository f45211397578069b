/*
 * results.h - the results a native hands back. Each is a fresh variable carrying the
 * disposable mark, which gives it to the engine to dispose of once the caller has used it,
 * and the standard name of its kind (a constant, which the engine keeps rather than copies).
 */
#ifndef GAME_NATIVES_RESULTS_H
#define GAME_NATIVES_RESULTS_H

#include <stdint.h>
#include <ferite.h>

#define RESULT_INT         "external_function_return_int_"
#define RESULT_FLOAT       "external_function_return_float_"
#define RESULT_BOOL_TRUE   "external_function_return_bool-true_"
#define RESULT_BOOL_FALSE  "external_function_return_bool-false_"
#define RESULT_STRING      "external_function_return_string_"
#define RESULT_VOID        "external_function_return_void_"
#define RESULT_NULL_OBJECT "external_function_return_null_object_"
/* Copies of lent values of these kinds (an array element a native hands back). */
#define RESULT_ARRAY       "external_function_return_array_"
#define RESULT_OBJECT      "external_function_return_object_"

/* Marks a variable the native made as its result; NULL (out of memory) passes through. */
static inline FeriteVariable *native_result(FeriteVariable *v)
{
    if (v != NULL && !(v->flags & FE_FLAG_DISPOSABLE))
        v->flags |= FE_FLAG_DISPOSABLE;
    return v;
}

static inline FeriteVariable *result_int(FeriteScript *script, int32_t value)
{
    return native_result(ferite_create_number_long_variable(script, RESULT_INT, value, FE_STATIC));
}
static inline FeriteVariable *result_float(FeriteScript *script, double value)
{
    return native_result(ferite_create_number_double_variable(script, RESULT_FLOAT, value, FE_STATIC));
}
static inline FeriteVariable *result_bool(FeriteScript *script, int value)
{
    return native_result(ferite_create_boolean_variable(
        script, value ? RESULT_BOOL_TRUE : RESULT_BOOL_FALSE, value ? 1 : 0, FE_STATIC));
}
/* The variable gets its own copy of the string. */
static inline FeriteVariable *result_string(FeriteScript *script, FeriteString *value)
{
    return native_result(ferite_create_string_variable(script, RESULT_STRING, value, FE_STATIC));
}
static inline FeriteVariable *result_void(FeriteScript *script)
{
    return native_result(ferite_create_void_variable(script, RESULT_VOID, FE_STATIC));
}
static inline FeriteVariable *result_null_object(FeriteScript *script)
{
    return native_result(ferite_create_object_variable(script, RESULT_NULL_OBJECT, FE_STATIC));
}

/*
 * A copy of a value the native was lent (an argument, an array element), named as a result
 * of its kind: an integer stays an integer, a string gets bytes of its own.
 */
static inline FeriteVariable *result_copy(FeriteScript *script, FeriteVariable *value)
{
    const char *name = RESULT_VOID;
    switch (F_VAR_TYPE(value)) {
    case F_VAR_LONG: name = RESULT_INT; break;
    case F_VAR_DOUBLE: name = RESULT_FLOAT; break;
    case F_VAR_BOOL: name = VAB(value) ? RESULT_BOOL_TRUE : RESULT_BOOL_FALSE; break;
    case F_VAR_STR: name = RESULT_STRING; break;
    case F_VAR_UARRAY: name = RESULT_ARRAY; break;
    case F_VAR_OBJ: name = VAO(value) != NULL ? RESULT_OBJECT : RESULT_NULL_OBJECT; break;
    }
    return native_result(ferite_duplicate_variable(script, name, value));
}

#endif
