// Building and filling the objects natives hand to scripts.
#include "objects.h"

FeriteClass *find_class(FeriteScript *script, FeriteNamespace *from, const char *path)
{
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, from, path, FENS_CLS);
    if (nsb == NULL || nsb->type != FENS_CLS)
        return NULL;
    return (FeriteClass *)nsb->data;
}

NATIVE_HOT FeriteVariable *build_object(FeriteScript *script, FeriteClass *klass)
{
    FeriteVariable *object = klass != NULL ? ferite_build_object(script, klass) : NULL;
    if (object != NULL && VAO(object) == NULL) {
        ferite_variable_destroy(script, object);
        return NULL;
    }
    return object;
}

NATIVE_HOT void set_member(FeriteScript *script, FeriteObject *object, const char *name, FeriteVariable *member)
{
    if (member != NULL)
        ferite_object_set_var(script, object, name, member);
}

// The members' variables are made FE_STATIC: the object files a member under a name of
// its own, so the variable's is never kept beyond the call and need not be copied.
NATIVE_HOT void set_member_int(FeriteScript *script, FeriteObject *object, const char *name, long value)
{
    set_member(script, object, name, ferite_create_number_long_variable(script, name, value, FE_STATIC));
}

NATIVE_HOT void set_member_bytes(FeriteScript *script, FeriteObject *object, const char *name, const char *bytes,
                      size_t length)
{
    // The engine measures up to a NUL when given length 0, so no length must not hand over
    // bytes that may be absent or run on.
    set_member(script, object, name,
               ferite_create_string_variable_from_ptr(script, name, length > 0 ? bytes : "", length,
                                                      FE_CHARSET_DEFAULT, FE_STATIC));
}
