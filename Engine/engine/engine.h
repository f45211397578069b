/*
 * engine.h - what the source files of the Engine namespace share: the two module-wide
 * library objects and the init function of each file, which registers that file's natives
 * into the Engine namespace.
 */
#ifndef GAME_ENGINE_H
#define GAME_ENGINE_H

#include <SDL.h>
#include <SDL_mixer.h>
#include "natives.h"

/* The display surface, owned by SDL; NULL until setScreen succeeds. */
extern SDL_Surface *screen;
/* The music playSound loaded last and has not released since. */
extern Mix_Music *music;

/* A mixer volume, 0 to 128, from a script number; anything beyond is held to the nearest end. */
static inline int mixer_volume(double volume)
{
    int32_t level = number_to_i32(volume);
    return level < 0 ? 0 : level > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : level;
}

void game_engine_screen_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_events_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_sound_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_utilities_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_window_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_load_errors_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_shapes_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_text_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_effects_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_pacing_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_input_state_init(FeriteScript *script, FeriteNamespace *engine_namespace);

/*
 * Every loader calls begin_load before it asks the library for a file, and
 * report_load_failure(what, file) when nothing came back: "image", "font", "sound" or
 * "music", and the file name as the library was given it.
 */
void begin_load();
void report_load_failure(const char *what, const char *file);

#endif
