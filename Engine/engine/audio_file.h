/*
 * audio_file.h - what SDL_mixer is given to load, and how long a load may take.
 *
 * SDL_mixer's loaders trust what a file says: a WAV without a data chunk makes the music
 * loader seek for ever, a chunk length past 2 GB makes it free the file twice, a channel
 * count of 0 or a rate of a few hertz crashes the conversion, however the file says it (a
 * header, a later block of a Creative Voice file, a later stream chained to an Ogg
 * Vorbis one), a long sound at a low rate overflows the size of its converted copy, and a
 * FLAC or MP3 file whose frames do not match its first header makes the loaders write past
 * their buffers. Such files are checked before a loader sees them (audio_file_problem).
 * Every load runs on a thread of its own and is given up after a few seconds, so a load
 * that never ends (a name that is a FIFO no one writes to) does not hang the program.
 */
#ifndef GAME_ENGINE_AUDIO_FILE_H
#define GAME_ENGINE_AUDIO_FILE_H

#include <stdio.h>
#include <SDL_mixer.h>

/* What a file is loaded as: a music (Mix_LoadMUS) or a sound held whole (Mix_LoadWAV_RW). */
enum AudioUse { AUDIO_MUSIC, AUDIO_SOUND };

/*
 * NULL when the open file, named path, may be handed to the loader of that use, else the
 * reason why not. MIDI and tracker files, and files no loader takes, are left to the
 * loaders, which survive them.
 */
const char *audio_file_problem(FILE *file, const char *path, AudioUse use);

/*
 * The music or sound in the named file, or NULL when it cannot be loaded, fails the
 * check, or takes too long; SDL_GetError() then says why. A load given up on finishes on
 * its own (and is released); until it has, nothing else is loaded.
 */
Mix_Music *load_music(const char *path);
Mix_Chunk *load_sound(const char *path);

#endif
