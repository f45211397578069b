/*
 * mp3_decoder.h - an MP3 file read frame by frame with libmad (mp3_decoder.cpp): the
 * headers alone, which the check reads (mp3_check.cpp), or the samples too, which the music
 * stream plays (mp3_stream.cpp). Both read the file through the same feeding, so that the
 * frames the check counts are the frames that play.
 */
#ifndef GAME_ENGINE_MP3_DECODER_H
#define GAME_ENGINE_MP3_DECODER_H

#include <stdint.h>
#include <stdio.h>
#include <vector>
#include <mad.h>

/* What every frame of a file that plays has in common. */
struct Mp3Frames {
    uint32_t rate, channels, samples; /* samples of each channel in one frame */

    bool operator==(const Mp3Frames &other) const
    {
        return rate == other.rate && channels == other.channels && samples == other.samples;
    }
    bool operator!=(const Mp3Frames &other) const { return !(*this == other); }
};

class Mp3Decoder {
public:
    /* Reads the open file from its start; the file stays the caller's. */
    explicit Mp3Decoder(FILE *file);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder &) = delete;
    Mp3Decoder &operator=(const Mp3Decoder &) = delete;

    /* Back to the start of the file. */
    void restart();
    /*
     * Finds the next frame and reads its header into frames; false where the frames end:
     * at the end of the file, or at data libmad cannot go on from.
     */
    bool next_frame(Mp3Frames *frames);
    /*
     * The samples of the frame next_frame found, 16-bit and interleaved, into out, which
     * holds samples * channels of them; silence where the frame's data does not decode.
     */
    void decode(int16_t *out);

private:
    void start();
    void finish();
    bool fill();

    FILE *file;
    std::vector<unsigned char> input;
    bool at_end = false;
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
};

#endif
