/*
 * mixer.h - what the music (sound.cpp) and the sound effects (effects.cpp) share: the
 * music held, and the mixer's volume scale.
 */
#ifndef GAME_ENGINE_MIXER_H
#define GAME_ENGINE_MIXER_H

#include <SDL_mixer.h>
#include "numbers.h"

/* The music playSound loaded last and has not released since. */
extern Mix_Music *music;

/* A mixer volume, 0 to 128, from a script number; anything beyond is held to the nearest end. */
static inline int mixer_volume(double volume)
{
    int32_t level = number_to_i32(volume);
    return level < 0 ? 0 : level > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : level;
}

#endif
