/*
 * objects.h - the script objects natives build: finding their class, building them and
 * filling their members. Objects that carry a library object are in handles.h.
 */
#ifndef GAME_NATIVES_OBJECTS_H
#define GAME_NATIVES_OBJECTS_H

#include <stddef.h>
#include <ferite.h>

/*
 * Marks the natives, and the helpers they call, that a game or a server runs on every
 * frame or message: the compiler puts them together, so the little code a round of the
 * script's loop runs takes few lines of the instruction cache instead of being spread
 * over the program among the code run once.
 */
#define NATIVE_HOT __attribute__((hot))

/*
 * The class at a dotted path below `from` ("Engine.Image" from the main namespace,
 * "QuitEvent" from the namespace a function was found in), or NULL when the path holds no
 * class: a script may have given the name to something else first.
 */
FeriteClass *find_class(FeriteScript *script, FeriteNamespace *from, const char *path);

/*
 * A new object of klass in a variable that is not yet marked disposable, or NULL when
 * klass is NULL or no object could be built. The object is VAO(variable).
 */
FeriteVariable *build_object(FeriteScript *script, FeriteClass *klass);

/* Hands member to the object under name; the object takes it over. A NULL member sets nothing. */
void set_member(FeriteScript *script, FeriteObject *object, const char *name, FeriteVariable *member);

/* A new integer member. */
void set_member_int(FeriteScript *script, FeriteObject *object, const char *name, long value);

/* A new string member holding exactly length bytes, NUL bytes and none at all included. */
void set_member_bytes(FeriteScript *script, FeriteObject *object, const char *name, const char *bytes,
                      size_t length);

#endif
