/*
 * handles.h - handle objects: script objects of a native class that carry a library object
 * (an SDL surface, an ENet host) in their odata.
 *
 * Every native class that carries handles has one HandleKind, and register_handle_class
 * marks the class with it (the class's odata points at the kind). Natives put handles only
 * into objects whose own class is so marked, and a script cannot give an object a handle.
 * So the class of an object says what its handle is, and handle_of, the one check every
 * native that takes a handle makes, is one comparison: a Peer, a Server or an object of a
 * script's own class called Image is never taken for an image.
 */
#ifndef GAME_NATIVES_HANDLES_H
#define GAME_NATIVES_HANDLES_H

#include <stddef.h>
#include <ferite.h>
#include "registration.h"

struct HandleKind {
    /* Where its class is registered, from the main namespace: "Engine.Image". */
    const char *path;
    /* Frees the library object; NULL when the handle is borrowed (a Peer's ENet peer belongs
     * to its server's host). */
    void (*release)(void *handle);
};

/*
 * Registers the native class of kind, as register_class does, marked with its kind. A kind
 * with a release function also gets a destructor, so a handle is released when its object
 * is collected or the script is deleted, if the script has not released it before.
 */
FeriteClass *register_handle_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                   const HandleKind &kind, const NativeMethod *methods, size_t count);

template <size_t N>
static inline FeriteClass *register_handle_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                                 const HandleKind &kind, const NativeMethod (&methods)[N])
{
    return register_handle_class(script, ns, name, kind, methods, N);
}

static inline FeriteClass *register_handle_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                                 const HandleKind &kind)
{
    return register_handle_class(script, ns, name, kind, NULL, 0);
}

/*
 * The class at kind's path when it is kind's native class; NULL when the script took the
 * name first, for a class of its own or anything else.
 */
FeriteClass *handle_class(FeriteScript *script, const HandleKind &kind);

/*
 * The handle the object holds when it is an object of kind's native class: NULL for a null
 * object, an object of any other class, one the script made itself and one released. A
 * method reads its receiver's as handle_of(FE_CONTAINER_TO_OBJECT, kind).
 */
static inline void *handle_of(const FeriteObject *object, const HandleKind &kind)
{
    return object != NULL && object->klass->odata == &kind ? object->odata : NULL;
}

/*
 * Releases the object's handle now (unload, destroy) and leaves the object empty, so that
 * its methods give their failure results and its destructor finds nothing. Does nothing
 * for an object without a handle of this kind.
 */
void release_handle(FeriteObject *object, const HandleKind &kind);

/*
 * A new object of klass holding handle (none when handle is NULL), in a variable not yet
 * marked disposable, for a native that goes on filling it. NULL when klass is not kind's
 * class or no object could be built: the handle belongs to nobody then, so it is released
 * rather than left behind unreachable.
 */
FeriteVariable *build_handle_object(FeriteScript *script, FeriteClass *klass, const HandleKind &kind, void *handle);

/* The result of a native that made a library object: build_handle_object's object, or a null-object result. */
FeriteVariable *handle_object(FeriteScript *script, FeriteClass *klass, const HandleKind &kind, void *handle);

#endif
