/*
 * audio_file.h - what SDL_mixer is given to load, and how long a load may take.
 *
 * SDL_mixer's loaders trust what a file says: a WAV without a data chunk makes the music
 * loader seek for ever, a chunk length past 2 GB makes it free the file twice, a channel
 * count of 0 or a rate of a few hertz crashes the conversion, however the file says it (a
 * header, a later block of a Creative Voice file, a later stream chained to an Ogg
 * Vorbis one), a long sound at a low rate overflows the size of its converted copy, and a
 * FLAC file whose frames do not match its first header makes the loader write past its
 * buffers. Such files are checked before a loader sees them (audio_file_problem). MP3
 * music is not given to SDL_mixer's MP3 player, which converts each frame in a buffer that
 * SDL 2's converter overruns, but as a WAV stream of its samples, checked as it is made
 * (mp3_music).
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
 * loaders, which survive them; MP3 music is checked by mp3_music.
 */
const char *audio_file_problem(FILE *file, const char *path, AudioUse use);

/*
 * Whether the music loader takes the open file, named path, for MP3. Such music plays
 * through mp3_music, which takes the file over (and closes it) and checks it: a music of
 * it, or NULL with SDL_GetError() saying why.
 */
bool music_is_mp3(FILE *file, const char *path);
Mix_Music *mp3_music(FILE *file);

/*
 * The music or sound in the named file, or NULL when it cannot be loaded, fails the
 * check, or takes too long; SDL_GetError() then says why. A load given up on finishes on
 * its own (and is released); until it has, nothing else is loaded.
 */
Mix_Music *load_music(const char *path);
Mix_Chunk *load_sound(const char *path);

#endif
