/*
 * core.h - the core library, Array, String and Number: the namespaces every program that
 * runs scripts gives them (game, server and the ferite runner). It needs nothing beyond
 * the engine and the natives' toolkit.
 */
#ifndef GAME_CORE_H
#define GAME_CORE_H

#include <ferite.h>

extern "C" {
void ferite_array_init(FeriteScript *script);
void ferite_string_init(FeriteScript *script);
void ferite_number_init(FeriteScript *script);
}

/* Registers Array, String and Number, in that order, into a compiled script. */
void register_core_library(FeriteScript *script);

#endif
