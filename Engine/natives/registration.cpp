// Registration of natives, classes and constants from the tables the modules keep.
#include <vector>
#include "registration.h"

// Looks only directly under the main namespace. A bucket found without data counts as missing, so
// the call goes on to register the name, and a NULL from that reaches the caller;
// register_functions, register_constants and register_class all accept a NULL namespace.
FeriteNamespace *find_or_register_namespace(FeriteScript *script, const char *name)
{
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, script->mainns, name, FENS_NS);
    if (nsb != NULL && nsb->data != NULL)
        return (FeriteNamespace *)nsb->data;
    return ferite_register_namespace(script, name, script->mainns);
}

void register_functions(FeriteScript *script, FeriteNamespace *ns, const NativeFunction *table, size_t count)
{
    if (ns == NULL)
        return;
    // An entry left NULL marks a function that could not be created; the second pass skips it, and
    // the others still register in table order.
    std::vector<FeriteFunction *> created(count);
    for (size_t i = 0; i < count; i++)
        created[i] = ferite_create_external_function(script, table[i].name, table[i].native, table[i].signature);
    for (size_t i = 0; i < count; i++) {
        if (created[i] != NULL)
            ferite_register_ns_function(script, ns, created[i]);
    }
}

void register_constants(FeriteScript *script, FeriteNamespace *ns, const NativeConstant *table, size_t count)
{
    if (ns == NULL)
        return;
    for (size_t i = 0; i < count; i++) {
        FeriteVariable *constant = ferite_create_number_long_variable(script, table[i].name, table[i].value, FE_ALLOC);
        if (constant != NULL)
            ferite_register_ns_variable(script, ns, table[i].name, constant);
    }
}

FeriteClass *register_class(FeriteScript *script, FeriteNamespace *ns, const char *name, const NativeMethod *methods,
                            size_t count)
{
    FeriteClass *klass = ns != NULL ? ferite_register_inherited_class(script, ns, name, NULL) : NULL;
    if (klass == NULL)
        return NULL;
    // For a class without methods count is 0 and methods is NULL: neither loop runs, so the table
    // is never read.
    std::vector<FeriteFunction *> created(count);
    for (size_t i = 0; i < count; i++)
        created[i] = ferite_create_external_function(script, methods[i].name, methods[i].native, methods[i].signature);
    for (size_t i = 0; i < count; i++) {
        // The flag is 1 for a static method such as start of Network.Client, 0 for one called on
        // an object.
        if (created[i] != NULL)
            ferite_register_class_function(script, klass, created[i], methods[i].is_static ? 1 : 0);
    }
    return klass;
}
