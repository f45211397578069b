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
}

#endif
