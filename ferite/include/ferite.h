/*
 * ferite.h - the embedding interface of the Ferite engine.
 *
 * A host compiles a script, registers its own namespaces, classes, functions and
 * variables into it, executes it and deletes it. Native functions receive the
 * caller's variables and hand back fresh variables marked disposable.
 *
 * Only the leading fields of each structure are public; the engine extends them
 * privately, so hosts must never allocate these structures themselves.
 */
#ifndef FERITE_H
#define FERITE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Variable types, the values of FeriteVariable.type. */
#define F_VAR_VOID    1
#define F_VAR_LONG    2
#define F_VAR_STR     3
#define F_VAR_DOUBLE  4
#define F_VAR_OBJ     5
#define F_VAR_NS      6
#define F_VAR_CLASS   7
#define F_VAR_UARRAY  8
#define F_VAR_BOOL    9

/* Variable flags, FeriteVariable.flags. */
#define FE_FLAG_DISPOSABLE  0x01
#define FE_FLAG_FINAL       0x02
#define FE_FLAG_FINALSET    0x04

/* Allocation flag of the create calls: copy the name (FE_ALLOC) or keep the pointer (FE_STATIC). */
#define FE_STATIC 0
#define FE_ALLOC  1

#define FE_TRUE  1
#define FE_FALSE 0
#define FE_CHARSET_DEFAULT 0

/* Kinds for ferite_find_namespace. */
#define FENS_NS   1
#define FENS_VAR  2
#define FENS_FNC  3
#define FENS_CLS  4

/* FeriteFunction.type */
#define FNC_IS_INTRL 1
#define FNC_IS_EXTRL 2

#define FE_ERROR_THROWN 1

typedef struct FeriteScript FeriteScript;
typedef struct FeriteVariable FeriteVariable;
typedef struct FeriteObject FeriteObject;
typedef struct FeriteString FeriteString;
typedef struct FeriteUnifiedArray FeriteUnifiedArray;
typedef struct FeriteNamespace FeriteNamespace;
typedef struct FeriteNamespaceBucket FeriteNamespaceBucket;
typedef struct FeriteClass FeriteClass;
typedef struct FeriteFunction FeriteFunction;
typedef struct FeriteHash FeriteHash;

typedef FeriteVariable *(*FeriteNativeFunction)(FeriteScript *script, void *__container__,
                                                FeriteObject *current_recipient,
                                                FeriteFunction *function,
                                                FeriteVariable **params);

/* A counted byte string; data always has a NUL after its last byte. */
struct FeriteString {
    unsigned int length;
    int encoding;
    char *data;
};

typedef union FeriteVariableData {
    long lval;
    double dval;
    FeriteString *sval;
    FeriteObject *oval;
    FeriteUnifiedArray *aval;
    FeriteClass *cval;
    FeriteNamespace *nval;
    void *pval;
} FeriteVariableData;

struct FeriteVariable {
    unsigned short flags;
    unsigned char type;
    unsigned char state;
    unsigned int reserved;
    FeriteVariableData data;
    char *vname;
};

struct FeriteObject {
    char *name;            /* the class name */
    long oid;
    void *odata;           /* the host's handle; the engine never touches it */
    long refcount;
    FeriteClass *klass;
};

struct FeriteUnifiedArray {
    int size;
    FeriteHash *hash;      /* the keyed elements, for ferite_hash_get */
};

struct FeriteNamespace {
    char *name;
    FeriteNamespace *container;
};

struct FeriteNamespaceBucket {
    int type;              /* one of FENS_* */
    void *data;            /* FeriteNamespace*, FeriteVariable*, FeriteFunction* or FeriteClass* */
};

struct FeriteClass {
    char *name;
    int state;
    void *odata;
    FeriteClass *parent;
    FeriteNamespace *container;
};

struct FeriteFunction {
    char *name;
    int type;
    FeriteNativeFunction fncPtr;
    void *odata;
    int arg_count;
    int is_static;
    FeriteClass *klass;
    int state;
    FeriteFunction *next;  /* the next overload of the same name */
};

struct FeriteScript {
    char *filename;
    FeriteNamespace *mainns;
    int error_state;
    int return_value;
    int is_executing;
};

/* Lifecycle. ferite_init reads FERITE_MEMORY_LIMIT, the most the scripts' strings and arrays
 * may hold (bytes, or with K, M or G); 0, after saying why on standard error, when it is not a
 * size. Memory that runs out ends the process with status 3 and a line on standard error. */
int ferite_init(int argc, char **argv);
int ferite_deinit(void);
void ferite_set_script_argv(int argc, char **argv);
void ferite_add_library_search_path(const char *dir);
FeriteScript *ferite_script_compile(const char *filename);
FeriteScript *ferite_compile_string(const char *source, const char *filename);
int ferite_has_compile_error(FeriteScript *script);
int ferite_has_runtime_error(FeriteScript *script);
char *ferite_get_error_log(FeriteScript *script);
void ferite_reset_errors(FeriteScript *script);
int ferite_script_execute(FeriteScript *script);
int ferite_script_delete(FeriteScript *script);

/* Runs one line of an interactive console in a script that compiled (for a new session,
 * one compiled from an empty string): source is compiled into the script, so what it
 * declares stays for the lines after it (functions, classes, namespaces and globals as
 * eval() keeps them, and also the variables its main body declares, which become the
 * script's globals; declaring one again starts it afresh). A line without its closing ';'
 * is taken as if it had one; name is the file name its messages give. When the line ends
 * with an expression that is not an assignment and gives a value, *shown (when shown is
 * not NULL) is that value as text for ferite_free, a string in quotes as an array prints
 * it; NULL otherwise. Returns 0 when the line ran, 1 when it did not compile and 2 after
 * an uncaught run-time error. The error log (ferite_get_error_log) then holds what this line
 * reported alone, its warnings included: each line starts with an empty log. */
int ferite_script_run_line(FeriteScript *script, const char *source, const char *name, char **shown);

/* The bytecode of every function the script holds, after the peephole pass, as text for
 * ferite_free: what `ferite --dump` prints. */
char *ferite_dump_bytecode(FeriteScript *script);

/* Asks the script that ferite_script_execute is running to end at its next safe point
 * (a loop's jump back, a function's return, the return of a native), as if its main body
 * had returned: past every monitor, with no error and the return value 0. It only sets
 * flags, so a signal handler of the thread that runs the script may call it. */
void ferite_script_stop(FeriteScript *script);
/* As ferite_script_stop, but the run ends with an uncaught error: the log holds "Error: "
 * and the message, then where each frame of the script was, innermost first, as for a
 * raised error, and ferite_has_runtime_error is true afterwards. The message is not
 * copied (it must last until ferite_script_execute returns), so a signal handler may call it. */
void ferite_script_abort(FeriteScript *script, const char *message);
/* True from ferite_script_stop until ferite_script_execute returns: natives that wait
 * cut their wait short. */
int ferite_script_stopping(FeriteScript *script);

/* An upper bound on executed instructions for every script run afterwards (0: none);
 * under a budget no string may grow beyond 64 MB, and a compile or a run may make at
 * most 512 MB of strings and array storage in all. A script that reaches a bound stops
 * with an uncatchable "Execution budget exhausted" error. */
void ferite_set_instruction_budget(unsigned long instructions);

/* Lookup and registration */
FeriteNamespaceBucket *ferite_find_namespace(FeriteScript *script, FeriteNamespace *parent,
                                             const char *name, int type);
FeriteNamespace *ferite_register_namespace(FeriteScript *script, const char *name,
                                           FeriteNamespace *parent);
FeriteFunction *ferite_create_external_function(FeriteScript *script, const char *name,
                                                FeriteNativeFunction fn, const char *signature);
int ferite_register_ns_function(FeriteScript *script, FeriteNamespace *ns, FeriteFunction *fnc);
int ferite_register_class_function(FeriteScript *script, FeriteClass *klass, FeriteFunction *fnc,
                                   int is_static);
FeriteClass *ferite_register_inherited_class(FeriteScript *script, FeriteNamespace *ns,
                                             const char *name, const char *parent);
int ferite_register_ns_variable(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                FeriteVariable *var);
int ferite_register_class_variable(FeriteScript *script, FeriteClass *klass, const char *name,
                                   FeriteVariable *var, int is_static);

/* Variables */
FeriteVariable *ferite_create_number_long_variable(FeriteScript *script, const char *name,
                                                   long value, int alloc);
FeriteVariable *ferite_create_number_double_variable(FeriteScript *script, const char *name,
                                                     double value, int alloc);
FeriteVariable *ferite_create_boolean_variable(FeriteScript *script, const char *name,
                                               long value, int alloc);
FeriteVariable *ferite_create_string_variable(FeriteScript *script, const char *name,
                                              FeriteString *value, int alloc);
/* length bytes of data, or up to its first NUL for length 0; NULL data gives length NUL
 * bytes for the caller to fill in place. NULL when length is beyond the longest string. */
FeriteVariable *ferite_create_string_variable_from_ptr(FeriteScript *script, const char *name,
                                                       const char *data, size_t length,
                                                       int encoding, int alloc);
/* A new empty array with room for size_hint elements. */
FeriteVariable *ferite_create_uarray_variable(FeriteScript *script, const char *name, int size_hint,
                                              int alloc);
/* A new variable holding var's value as an assignment copies it (a string gets bytes of its
 * own); not marked disposable. */
FeriteVariable *ferite_duplicate_variable(FeriteScript *script, const char *name, FeriteVariable *var);
FeriteVariable *ferite_create_void_variable(FeriteScript *script, const char *name, int alloc);
FeriteVariable *ferite_create_object_variable(FeriteScript *script, const char *name, int alloc);
void ferite_variable_destroy(FeriteScript *script, FeriteVariable *var);

/* Objects */
FeriteVariable *ferite_build_object(FeriteScript *script, FeriteClass *klass);
int ferite_object_set_var(FeriteScript *script, FeriteObject *obj, const char *name,
                          FeriteVariable *var);
/* A member attached with ferite_object_set_var, or NULL (fields the class declares
 * are the script's and are not handed out). */
FeriteVariable *ferite_object_get_var(FeriteScript *script, FeriteObject *obj, const char *name);

/* Parameters: one out pointer per argument, typed by the argument's runtime type
 * (numbers as double, strings as FeriteString*, arrays as FeriteUnifiedArray*,
 * objects as FeriteObject*, booleans as char). */
int ferite_get_parameter_count(FeriteVariable **params);
int ferite_get_parameters(FeriteVariable **params, int count, ...);

/* Errors */
void ferite_error(FeriteScript *script, int num, const char *fmt, ...);
void ferite_set_error(FeriteScript *script, int num, const char *fmt, ...);
void ferite_warning(FeriteScript *script, const char *fmt, ...);

/* Arrays and strings */
void *ferite_hash_get(FeriteScript *script, FeriteHash *hash, const char *key);
int ferite_uarray_del_index(FeriteScript *script, FeriteUnifiedArray *array, int index);
/* Removes the element with that key (all of its bytes): 1 when one was removed, 0 when no
 * element has it. */
int ferite_uarray_del_key(FeriteScript *script, FeriteUnifiedArray *array, FeriteString *key);
/* Puts a copy of var's value before the first element. */
int ferite_uarray_unshift(FeriteScript *script, FeriteUnifiedArray *array, FeriteVariable *var);
/* The element at index, laid out like a variable whose vname is its key (NULL for none), or
 * NULL out of range. Lent: valid until the array changes. */
FeriteVariable *ferite_uarray_get_index(FeriteScript *script, FeriteUnifiedArray *array, int index);
/* The key of the element at index, or NULL when it has none. Lent like the element. */
FeriteString *ferite_uarray_get_key(FeriteScript *script, FeriteUnifiedArray *array, int index);
/* Puts a copy of var's value before position index (the size appends), under a copy of key
 * (NULL: no key). 1 when inserted; 0 when key is already present; an index outside 0 to
 * the size raises the catchable "Index out of bounds". */
int ferite_uarray_insert(FeriteScript *script, FeriteUnifiedArray *array, int index, FeriteVariable *var,
                         FeriteString *key);
/* The text `"" + var` gives, as a new string for ferite_str_destroy. */
FeriteString *ferite_variable_to_str(FeriteScript *script, FeriteVariable *var);
/* Whether `a == b` holds in the language. */
int ferite_variables_equal(FeriteScript *script, FeriteVariable *a, FeriteVariable *b);
FeriteString *ferite_str_new(FeriteScript *script, const char *data, size_t length, int encoding);
void ferite_str_destroy(FeriteScript *script, FeriteString *str);

/* The engine's allocator */
void *ferite_malloc(size_t size, const char *file, int line, FeriteScript *script);
void *ferite_realloc(void *ptr, size_t size, const char *file, int line, FeriteScript *script);
void ferite_free(void *ptr, const char *file, int line, FeriteScript *script);

#define fmalloc(size)       ferite_malloc((size), __FILE__, __LINE__, script)
#define frealloc(ptr, size) ferite_realloc((ptr), (size), __FILE__, __LINE__, script)
#define ffree(ptr)          ferite_free((ptr), __FILE__, __LINE__, script)

/* Conveniences for natives */
#define FE_NATIVE_FUNCTION(name) \
    FeriteVariable *name(FeriteScript *script, void *__container__, \
                         FeriteObject *current_recipient, FeriteFunction *function, \
                         FeriteVariable **params)

#define F_VAR_TYPE(v)   ((v)->type)
#define VAI(v)          ((v)->data.lval)
#define VAB(v)          ((v)->data.lval)
#define VAF(v)          ((v)->data.dval)
#define VAS(v)          ((v)->data.sval)
#define VAO(v)          ((v)->data.oval)
#define VAUA(v)         ((v)->data.aval)
#define VAC(v)          ((v)->data.cval)
#define VAN(v)          ((v)->data.nval)
#define FE_STR2PTR(v)   ((v)->data.sval->data)
#define FE_STRLEN(v)    ((v)->data.sval->length)

#define MARK_VARIABLE_AS_DISPOSABLE(v)   ((v)->flags |= FE_FLAG_DISPOSABLE)
#define UNMARK_VARIABLE_AS_DISPOSABLE(v) ((v)->flags &= (unsigned short)~FE_FLAG_DISPOSABLE)
#define MARK_VARIABLE_AS_FINALSET(v)     ((v)->flags |= FE_FLAG_FINALSET)

#define FE_CONTAINER_TO_OBJECT ((FeriteObject *)__container__)
#define FE_CONTAINER_TO_CLASS  ((FeriteClass *)__container__)
#define FE_CONTAINER_TO_NS     ((FeriteNamespace *)__container__)

#define FE_RETURN_VAR(v) do { FeriteVariable *fe_rv_ = (v); MARK_VARIABLE_AS_DISPOSABLE(fe_rv_); return fe_rv_; } while (0)
#define FE_RETURN_VOID   FE_RETURN_VAR(ferite_create_void_variable(script, "external_function_return_void_", FE_STATIC))
#define FE_RETURN_LONG(l) FE_RETURN_VAR(ferite_create_number_long_variable(script, "external_function_return_int_", (l), FE_STATIC))
#define FE_RETURN_DOUBLE(d) FE_RETURN_VAR(ferite_create_number_double_variable(script, "external_function_return_float_", (d), FE_STATIC))
#define FE_RETURN_TRUE   FE_RETURN_VAR(ferite_create_boolean_variable(script, "external_function_return_bool-true_", 1, FE_STATIC))
#define FE_RETURN_FALSE  FE_RETURN_VAR(ferite_create_boolean_variable(script, "external_function_return_bool-false_", 0, FE_STATIC))
#define FE_RETURN_NULL_OBJECT FE_RETURN_VAR(ferite_create_object_variable(script, "external_function_return_null_object_", FE_STATIC))

#ifdef __cplusplus
}
#endif

#endif
