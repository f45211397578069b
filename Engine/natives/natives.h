/*
 * natives.h - the one header a native module includes: the results natives return, the
 * number conversions, the registration tables, the objects natives build and the handle
 * objects (see docs/natives.md), and the module init functions the hosts and the Engine
 * module call.
 */
#ifndef GAME_NATIVES_H
#define GAME_NATIVES_H

#include <ferite.h>
#include "handles.h"
#include "held.h"
#include "numbers.h"
#include "objects.h"
#include "registration.h"
#include "results.h"

extern "C" {
void ferite_array_init(FeriteScript *script);
void ferite_string_init(FeriteScript *script);
void ferite_number_init(FeriteScript *script);
/* Engine, then its keys and Image class, then Network. */
void game_engine_init(FeriteScript *script);
void game_engine_key_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace);
void game_engine_network_init(FeriteScript *script);

/* For the programs. Makes the next Engine.nextEvent hand out a QuitEvent, as a closed
 * window does; it only sets a flag, so a signal handler may call it. */
void game_engine_post_quit(void);
/* Engine.setScreen fails from now on, without asking SDL: the game has no display. */
void game_engine_forbid_video(void);
/* From now on the hosts of Network.Server and Network.Client objects that go are kept for
 * network_disconnect_everyone; it only sets a flag, so a signal handler may call it. */
void network_keep_hosts_for_farewell(void);
/* Disconnects every connected peer of the script's servers and clients, those of objects
 * that went since network_keep_hosts_for_farewell included, telling each; waits up to a
 * second for them to acknowledge, then destroys the kept hosts. The number told. */
int network_disconnect_everyone(void);
}

#endif
