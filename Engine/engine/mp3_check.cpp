// The check of MP3 files, which only the music loader takes. They play as one 16-bit WAV
// stream of their samples (mp3_stream.cpp): there must be frames, every one with the rate,
// channel count and length of the first, and the samples must fit in a stream that SDL
// 1.2's streams, which seek in an int, can reach the end of.
#include <limits.h>
#include "audio_format.h"

namespace {

const uint64_t LARGEST_SAMPLES_BYTES = INT_MAX - MP3_STREAM_HEADER_BYTES;

} // namespace

const char *mp3_layout(FILE *file, Mp3Frames *kind, uint64_t *frames)
{
    Mp3Decoder decoder(file);
    *kind = {0, 0, 0};
    *frames = 0;
    Mp3Frames next;
    while (decoder.next_frame(&next)) {
        if (*frames == 0)
            *kind = next;
        else if (next != *kind)
            return "an MP3 file whose rate, channel count or frame length changes";
        ++*frames;
        if (*frames * kind->samples * kind->channels * 2 > LARGEST_SAMPLES_BYTES)
            return "an MP3 file too long to play as music";
    }
    return *frames == 0 ? "an MP3 file without frames" : NULL;
}
