/*
 * registration.h - how a module puts its natives, classes and constants into a compiled
 * script. Each source file lists its natives in a table beside them and hands the table to
 * one of these calls from its init function.
 *
 * Every call leaves alone a name the script took first: a script that declared Engine as a
 * number gets no Engine functions, one that declared its own Engine.sin keeps it.
 */
#ifndef GAME_NATIVES_REGISTRATION_H
#define GAME_NATIVES_REGISTRATION_H

#include <stddef.h>
#include <ferite.h>

/* A namespace function as its table lists it: the script name, the native, the signature string. */
struct NativeFunction {
    const char *name;
    FeriteNativeFunction native;
    const char *signature;
};

/* A class method; a static one is called on the class itself (Network.Server.start). */
struct NativeMethod {
    const char *name;
    FeriteNativeFunction native;
    const char *signature;
    bool is_static = false;
};

/* An integer constant of a namespace. Scripts may assign to it like to any namespace variable. */
struct NativeConstant {
    const char *name;
    long value;
};

/*
 * The namespace of this name directly under the main namespace, created when missing; one
 * the script declared itself is used as it is. NULL when the script gave the name to
 * something other than a namespace.
 */
FeriteNamespace *find_or_register_namespace(FeriteScript *script, const char *name);

/* Creates every function of the table, then registers them in the same order. A NULL ns registers nothing. */
void register_functions(FeriteScript *script, FeriteNamespace *ns, const NativeFunction *table, size_t count);

/* Registers a constant for every entry of the table. A NULL ns registers nothing. */
void register_constants(FeriteScript *script, FeriteNamespace *ns, const NativeConstant *table, size_t count);

/*
 * A new class of ns without a parent, holding the methods of the table (each class gets
 * function objects of its own). NULL, and nothing registered, when ns is NULL or the
 * script took the name first. A class without methods is a record that natives fill.
 */
FeriteClass *register_class(FeriteScript *script, FeriteNamespace *ns, const char *name, const NativeMethod *methods,
                            size_t count);

template <size_t N>
static inline void register_functions(FeriteScript *script, FeriteNamespace *ns, const NativeFunction (&table)[N])
{
    register_functions(script, ns, table, N);
}

template <size_t N>
static inline void register_constants(FeriteScript *script, FeriteNamespace *ns, const NativeConstant (&table)[N])
{
    register_constants(script, ns, table, N);
}

template <size_t N>
static inline FeriteClass *register_class(FeriteScript *script, FeriteNamespace *ns, const char *name,
                                          const NativeMethod (&methods)[N])
{
    return register_class(script, ns, name, methods, N);
}

static inline FeriteClass *register_class(FeriteScript *script, FeriteNamespace *ns, const char *name)
{
    return register_class(script, ns, name, NULL, 0);
}

#endif
