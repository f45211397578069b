/*
 * audio_format.h - what the checks of the formats share (audio_format.cpp): the open file as
 * the loaders read it, and the formats the mixer's converter handles; and the check of each
 * format that is not WAV or AIFF (one file each), which audio_check.cpp calls, and for MP3
 * the music stream (mp3_stream.cpp). Each check reads the file the way its loader does
 * (SDL_mixer's, or the game's own stream for MP3), so that what is checked is what the
 * loader sees.
 */
#ifndef GAME_ENGINE_AUDIO_FORMAT_H
#define GAME_ENGINE_AUDIO_FORMAT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "audio_file.h"
#include "mp3_decoder.h"

struct Reader {
    FILE *file;
    uint64_t size;

    bool bytes(uint64_t at, void *out, size_t count) const
    {
        return at + count <= size && fseeko(file, (off_t)at, SEEK_SET) == 0 && fread(out, 1, count, file) == count;
    }
    bool tag(uint64_t at, const char *expected) const
    {
        char found[4];
        return bytes(at, found, 4) && memcmp(found, expected, 4) == 0;
    }
};

static inline uint32_t le32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; }
static inline uint16_t le16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }
static inline uint32_t be32(const uint8_t *b) { return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
static inline uint16_t be16(const uint8_t *b) { return (uint16_t)(b[0] << 8 | b[1]); }

/*
 * Whether SDL's converter can take samples of that many channels at that rate to the
 * mixer's format. Outside these bounds it crashes: it keeps its steps in a fixed array of
 * ten, and adds one for each octave between the two rates and one for each doubling of
 * the channels (a count of 0 doubles for ever).
 */
bool rate_and_channels_in_range(uint32_t channels, uint32_t rate);

/*
 * Whether a sound of that many frames, converted whole into the mixer's format, stays
 * within the size the mixer computes its buffer in.
 */
bool converted_size_fits(uint64_t frames, uint32_t channels, uint32_t sample_bytes, uint32_t rate);

/* The checks of the other formats, each NULL or the reason the file is refused. Only
 * the sound loader takes Creative Voice files. */
const char *voc_problem(const Reader &file);
const char *vorbis_problem(const Reader &file, AudioUse use);
const char *flac_problem(const Reader &file, AudioUse use);

/* The RIFF and format headers before the samples of the stream an MP3 file plays as. */
const uint32_t MP3_STREAM_HEADER_BYTES = 44;

/*
 * The check of an open MP3 file, which only the music loader takes (mp3_check.cpp): NULL,
 * with the kind of its frames and how many there are as the music stream plays them, or
 * the reason the file is refused.
 */
const char *mp3_layout(FILE *file, Mp3Frames *kind, uint64_t *frames);

#endif
