// Handle objects: their classes, building them, and letting their handles go.
#include "handles.h"
#include "objects.h"
#include "results.h"

// The destructor of every handle class with something to release; the receiver's class
// names the kind. An object of any other class that reaches it holds no handle.
static FE_NATIVE_FUNCTION(release_when_collected)
{
    FeriteObject *self = FE_CONTAINER_TO_OBJECT;
    const HandleKind *kind = (const HandleKind *)self->klass->odata;
    if (kind != NULL)
        release_handle(self, *kind);
    return result_void(script);
}

FeriteClass *register_handle_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                   const HandleKind &kind, const NativeMethod *methods, size_t count)
{
    FeriteClass *klass = register_class(script, ns, name, methods, count);
    if (klass == NULL)
        return NULL;
    klass->odata = (void *)&kind;
    if (kind.release != NULL) {
        FeriteFunction *destructor = ferite_create_external_function(script, "destructor", release_when_collected, "");
        if (destructor != NULL)
            ferite_register_class_function(script, klass, destructor, 0);
    }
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

NATIVE_HOT FeriteVariable *build_handle_object(FeriteScript *script, FeriteClass *klass, const HandleKind &kind, void *handle)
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
