/*
 * natives.h - what every native module of the runtime shares: the module init
 * functions the hosts call, the standard result names, the conversions from
 * script numbers to the integer widths the libraries want, and the script run
 * both hosts make.
 */
#ifndef GAME_NATIVES_H
#define GAME_NATIVES_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <ferite.h>

#ifdef __cplusplus
extern "C" {
#endif

void ferite_array_init(FeriteScript *script);
void ferite_string_init(FeriteScript *script);
void ferite_number_init(FeriteScript *script);
void game_engine_init(FeriteScript *script);
void game_engine_key_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_network_init(FeriteScript *script);

#ifdef __cplusplus
}
#endif

/* Standard names of the result kinds. */
#define RESULT_INT         "external_function_return_int_"
#define RESULT_FLOAT       "external_function_return_float_"
#define RESULT_BOOL_TRUE   "external_function_return_bool-true_"
#define RESULT_BOOL_FALSE  "external_function_return_bool-false_"
#define RESULT_STRING      "external_function_return_string_"
#define RESULT_VOID        "external_function_return_void_"
#define RESULT_NULL_OBJECT "external_function_return_null_object_"

/* Every result is a fresh variable handed to the engine with the disposable mark. */
static inline FeriteVariable *native_result(FeriteVariable *v)
{
    if (v != NULL && !(v->flags & FE_FLAG_DISPOSABLE))
        v->flags |= FE_FLAG_DISPOSABLE;
    return v;
}

static inline FeriteVariable *result_int(FeriteScript *script, int32_t value)
{
    return native_result(ferite_create_number_long_variable(script, RESULT_INT, value, FE_ALLOC));
}
static inline FeriteVariable *result_float(FeriteScript *script, double value)
{
    return native_result(ferite_create_number_double_variable(script, RESULT_FLOAT, value, FE_ALLOC));
}
static inline FeriteVariable *result_bool(FeriteScript *script, int value)
{
    return native_result(ferite_create_boolean_variable(
        script, value ? RESULT_BOOL_TRUE : RESULT_BOOL_FALSE, value ? 1 : 0, FE_ALLOC));
}
static inline FeriteVariable *result_string(FeriteScript *script, FeriteString *value)
{
    return native_result(ferite_create_string_variable(script, RESULT_STRING, value, FE_ALLOC));
}
static inline FeriteVariable *result_void(FeriteScript *script)
{
    return native_result(ferite_create_void_variable(script, RESULT_VOID, FE_ALLOC));
}
static inline FeriteVariable *result_null_object(FeriteScript *script)
{
    return native_result(ferite_create_object_variable(script, RESULT_NULL_OBJECT, FE_ALLOC));
}

/*
 * Number to integer: truncate toward zero, then narrow to the receiving width.
 * Values outside the intermediate range (and NaN) saturate, so no conversion is
 * ever undefined behaviour: NaN gives 0, too large gives the maximum, too small
 * the minimum of the intermediate type.
 */
static inline int64_t number_to_i64(double d)
{
    if (d != d) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)d;
}
static inline int32_t number_to_i32(double d)
{
    if (d != d) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return (int32_t)d;
}
static inline int16_t number_to_i16(double d)
{
    if (d != d) return 0;
    if (d >= 32767.0) return INT16_MAX;
    if (d <= -32768.0) return INT16_MIN;
    return (int16_t)d;
}
static inline uint16_t number_to_u16(double d) { return (uint16_t)((uint32_t)number_to_i32(d) & 0xFFFFu); }
static inline uint8_t number_to_u8(double d) { return (uint8_t)((uint16_t)number_to_i16(d) & 0xFFu); }
static inline uint32_t number_to_u32(double d) { return (uint32_t)((uint64_t)number_to_i64(d) & 0xFFFFFFFFu); }

/* Finds a namespace directly under the main namespace, creating it when missing. */
static inline FeriteNamespace *find_or_register_namespace(FeriteScript *script, const char *name)
{
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, script->mainns, name, FENS_NS);
    if (nsb != NULL && nsb->data != NULL)
        return (FeriteNamespace *)nsb->data;
    return ferite_register_namespace(script, name, script->mainns);
}

/* One native of a namespace: its script name, the native and its signature string. */
typedef struct NativeEntry {
    const char *name;
    FeriteNativeFunction native;
    const char *signature;
} NativeEntry;

/* Creates every function of the table, then registers them in the same order. */
template <size_t N>
static inline void register_ns_functions(FeriteScript *script, FeriteNamespace *ns,
                                         const NativeEntry (&entries)[N])
{
    // A script that took the name for something other than a namespace keeps it, unfilled.
    if (ns == NULL)
        return;
    FeriteFunction *created[N];
    for (size_t i = 0; i < N; i++)
        created[i] = ferite_create_external_function(script, entries[i].name, entries[i].native,
                                                     entries[i].signature);
    for (size_t i = 0; i < N; i++) {
        if (created[i] != NULL)
            ferite_register_ns_function(script, ns, created[i]);
    }
}

/* Finds a class by dotted path from the main namespace; NULL when the script replaced it. */
static inline FeriteClass *find_class(FeriteScript *script, const char *path)
{
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, script->mainns, path, FENS_CLS);
    return nsb != NULL ? (FeriteClass *)nsb->data : NULL;
}

/* Prints the engine's error log under its header line and hands the text back to the engine. */
static inline void report_script_errors(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    fprintf(stderr, "%s\n%s", header, log != NULL ? log : "");
    if (log != NULL)
        ffree(log);
}

/*
 * What both hosts do with their script: compile it, register every module only when the
 * compile succeeded (names are bound when the script runs, so that is early enough), run it
 * to its end and report what went wrong.
 */
static inline void run_host_script(const char *filename)
{
    FeriteScript *script = ferite_script_compile(filename);
    if (script == NULL)
        return;
    if (ferite_has_compile_error(script)) {
        report_script_errors(script, "[ferite: compile]");
    } else {
        ferite_array_init(script);
        ferite_string_init(script);
        ferite_number_init(script);
        game_engine_init(script);
        ferite_script_execute(script);
        if (ferite_has_runtime_error(script))
            report_script_errors(script, "[ferite: execution]");
    }
    ferite_script_delete(script);
}

#endif
