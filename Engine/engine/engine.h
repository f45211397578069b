/*
 * engine.h - the entry points of the native modules: the init function of each module,
 * which registers its natives into a compiled script, the init function of each file of
 * the Engine namespace, which engine.cpp calls, and the calls the programs make into the
 * modules when they start and stop.
 */
#ifndef GAME_ENGINE_H
#define GAME_ENGINE_H

#include <ferite.h>
#include "core.h"

extern "C" {
/* After the core library (core.h), Engine, which registers Network after itself. */
void game_engine_init(FeriteScript *script);
void game_engine_network_init(FeriteScript *script);

/* For the programs. Makes the next Engine.nextEvent hand out a QuitEvent, as a closed
 * window does; it only sets a flag, so a signal handler may call it. */
void game_engine_post_quit(void);
/* Engine.setScreen fails from now on, without asking SDL: the game has no display. */
void game_engine_forbid_video(void);
/* Whether there is a window (SDL's video surface): the one the script opened, or else a
 * new one of width x height, opened as Engine.setScreen opens one. */
bool game_engine_open_window(int width, int height);
/* Lets go of what a script's run left in the Engine module and SDL, for the next script:
 * the music and every sound playing, the volumes, the last load error, the frame rate,
 * key repeat, a hidden mouse pointer and pending input events. The window stays. */
void game_engine_start_afresh(void);
/* From now on the hosts of Network.Server and Network.Client objects that go are kept for
 * network_disconnect_everyone; it only sets a flag, so a signal handler may call it. */
void network_keep_hosts_for_farewell(void);
/* Disconnects every connected peer of the script's servers and clients, those of objects
 * that went since network_keep_hosts_for_farewell included, telling each; waits for each to
 * acknowledge about as long as its round trip needs, a second at most, then destroys the
 * kept hosts. The number told. */
int network_disconnect_everyone(void);

void game_engine_key_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace);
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

/* What a run of a script leaves in a file's own state, let go for the next run (engine.cpp
 * calls them): the music held (sound.cpp), the last load error (load_errors.cpp) and the
 * frame rate (pacing.cpp). */
void release_music(void);
void forget_load_failure(void);
void forget_frame_rate(void);

#endif
