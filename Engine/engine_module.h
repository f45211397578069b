/*
 * engine_module.h - what the source files of the Engine namespace share: the two
 * module-wide library objects, the natives that engine.cpp registers, and the
 * lookups that keep a native from using a class or handle that is not its own.
 */
#ifndef GAME_ENGINE_MODULE_H
#define GAME_ENGINE_MODULE_H

#include <string.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include "natives.h"

/* The display surface, owned by SDL; NULL until setScreen succeeds. */
extern SDL_Surface *screen;
/* The music playSound loaded last and has not released since. */
extern Mix_Music *music;

FE_NATIVE_FUNCTION(game_engine_sin);
FE_NATIVE_FUNCTION(game_engine_cos);
FE_NATIVE_FUNCTION(game_engine_print_line);
FE_NATIVE_FUNCTION(game_engine_set_screen);
FE_NATIVE_FUNCTION(game_engine_clear_screen);
FE_NATIVE_FUNCTION(game_engine_update_screen);
FE_NATIVE_FUNCTION(game_engine_next_event);
FE_NATIVE_FUNCTION(game_engine_current_time);
FE_NATIVE_FUNCTION(game_engine_load_image);
FE_NATIVE_FUNCTION(game_engine_draw_image);
FE_NATIVE_FUNCTION(game_engine_screen_width);
FE_NATIVE_FUNCTION(game_engine_screen_height);
FE_NATIVE_FUNCTION(game_engine_current_working_directory);
FE_NATIVE_FUNCTION(game_engine_draw_rectangle);
FE_NATIVE_FUNCTION(game_engine_play_sound);
FE_NATIVE_FUNCTION(game_engine_stop_music);

/*
 * The class at a dotted path below `from`, or NULL when the path names nothing that is a
 * class there (a script may have taken the name first for something else).
 */
static inline FeriteClass *engine_class_at(FeriteScript *script, FeriteNamespace *from, const char *path)
{
    FeriteNamespaceBucket *nsb = ferite_find_namespace(script, from, path, FENS_CLS);
    return nsb != NULL ? (FeriteClass *)nsb->data : NULL;
}

/*
 * A new object of `klass` holding `handle`, or a null-object result when there is no
 * class or no object could be built. The handle then belongs to nobody, so it is given
 * to `release` rather than left behind unreachable.
 */
static inline FeriteVariable *engine_handle_object(FeriteScript *script, FeriteClass *klass, void *handle,
                                                   void (*release)(void *))
{
    FeriteVariable *object = klass != NULL ? ferite_build_object(script, klass) : NULL;
    if (object == NULL || VAO(object) == NULL) {
        if (object != NULL)
            ferite_variable_destroy(script, object);
        release(handle);
        return result_null_object(script);
    }
    VAO(object)->odata = handle;
    return native_result(object);
}

/*
 * Whether `klass` is the class at Engine.Image: the one named Image in the namespace named
 * Engine directly under the main namespace. Comparing names where the class and its
 * namespace say they are spares drawImage a lookup by path on every call, which costs more
 * than the blit of a small sprite.
 */
static inline bool engine_is_image_class(FeriteScript *script, const FeriteClass *klass)
{
    const FeriteNamespace *engine = klass->container;
    return engine != NULL && engine->container == script->mainns && strcmp(klass->name, "Image") == 0 &&
           strcmp(engine->name, "Engine") == 0;
}

/*
 * The surface of an Engine.Image (or of an object of a subclass), NULL for null, for an
 * object of any other class, whose handle may be some other library's, and for an
 * empty image.
 */
static inline SDL_Surface *engine_image_surface(FeriteScript *script, FeriteObject *object)
{
    if (object == NULL || object->odata == NULL)
        return NULL;
    for (const FeriteClass *klass = object->klass; klass != NULL; klass = klass->parent) {
        if (engine_is_image_class(script, klass))
            return (SDL_Surface *)object->odata;
    }
    return NULL;
}

/* SDL_FreeSurface in the shape engine_handle_object wants. */
static inline void engine_free_surface(void *surface)
{
    SDL_FreeSurface((SDL_Surface *)surface);
}

#endif
