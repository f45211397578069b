// Handle objects: their classes, building them, and letting their handles go.
#include "handles.h"
#include "objects.h"
#include "results.h"

FeriteClass *register_handle_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                   const HandleKind &kind, const NativeMethod *methods, size_t count)
{
    FeriteClass *klass = register_class(script, ns, name, methods, count);
    if (klass == NULL)
        return NULL;
    klass->odata = (void *)&kind;
    return klass;
}

FeriteClass *handle_class(FeriteScript *script, const HandleKind &kind)
{
    FeriteClass *klass = find_class(script, script->mainns, kind.path);
    return klass != NULL && klass->odata == &kind ? klass : NULL;
}

void release_handle(FeriteObject *object, const HandleKind &kind)
{
    void *handle = handle_of(object, kind);
    if (handle == NULL)
        return;
    // Emptied first: nothing reached from the release can find the handle half let go.
    object->odata = NULL;
    if (kind.release != NULL)
        kind.release(handle);
}

FeriteVariable *build_handle_object(FeriteScript *script, FeriteClass *klass, const HandleKind &kind, void *handle)
{
    FeriteVariable *object = klass != NULL && klass->odata == &kind ? build_object(script, klass) : NULL;
    if (object == NULL) {
        if (handle != NULL && kind.release != NULL)
            kind.release(handle);
        return NULL;
    }
    VAO(object)->odata = handle;
    return object;
}

FeriteVariable *handle_object(FeriteScript *script, FeriteClass *klass, const HandleKind &kind, void *handle)
{
    FeriteVariable *object = build_handle_object(script, klass, kind, handle);
    return object != NULL ? native_result(object) : result_null_object(script);
}
