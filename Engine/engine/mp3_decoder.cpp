// An MP3 file read frame by frame with libmad (mp3_decoder.h). libmad is fed 40 KiB at a
// time, the rest of the last frame moved to the front, and MAD_BUFFER_GUARD zero bytes
// after the end of the file, without which it would not decode the last frame.
#include <string.h>
#include "mp3_decoder.h"

namespace {

const size_t INPUT_BYTES = 5 * 8192;

// Rounded to 16 bits and held within them. The rounding is done in 64 bits: libmad's
// samples reach 8 times full scale, and a file made to reach the top of that range would
// otherwise wrap round to the lowest level.
int16_t sample_16(mad_fixed_t sample)
{
    int64_t rounded = (int64_t)sample + (1 << (MAD_F_FRACBITS - 16));
    if (rounded >= MAD_F_ONE)
        rounded = MAD_F_ONE - 1;
    else if (rounded < -MAD_F_ONE)
        rounded = -MAD_F_ONE;
    return (int16_t)(rounded >> (MAD_F_FRACBITS + 1 - 16));
}

} // namespace

Mp3Decoder::Mp3Decoder(FILE *file) : file(file), input(INPUT_BYTES + MAD_BUFFER_GUARD)
{
    start();
}

Mp3Decoder::~Mp3Decoder()
{
    finish();
}

void Mp3Decoder::restart()
{
    finish();
    start();
}

void Mp3Decoder::start()
{
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    at_end = fseeko(file, 0, SEEK_SET) != 0;
}

void Mp3Decoder::finish()
{
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
}

// False when the file has nothing more to give.
bool Mp3Decoder::fill()
{
    if (at_end)
        return false;
    size_t kept = stream.next_frame != NULL ? (size_t)(stream.bufend - stream.next_frame) : 0;
    if (kept > 0)
        memmove(input.data(), stream.next_frame, kept);
    size_t read = fread(input.data() + kept, 1, INPUT_BYTES - kept, file);
    if (read == 0) {
        at_end = true;
        memset(input.data() + kept, 0, MAD_BUFFER_GUARD);
        read = MAD_BUFFER_GUARD;
    }
    mad_stream_buffer(&stream, input.data(), kept + read);
    stream.error = MAD_ERROR_NONE;
    return true;
}

bool Mp3Decoder::next_frame(Mp3Frames *frames)
{
    for (;;) {
        if ((stream.buffer == NULL || stream.error == MAD_ERROR_BUFLEN) && !fill())
            return false;
        // A header read alone leaves the frame marked for mad_frame_decode to read its data.
        if (mad_header_decode(&frame.header, &stream) == 0)
            break;
        if (!MAD_RECOVERABLE(stream.error) && stream.error != MAD_ERROR_BUFLEN)
            return false;
    }
    *frames = {frame.header.samplerate, (uint32_t)MAD_NCHANNELS(&frame.header),
               32 * (uint32_t)MAD_NSBSAMPLES(&frame.header)};
    return true;
}

void Mp3Decoder::decode(int16_t *out)
{
    size_t channels = MAD_NCHANNELS(&frame.header), samples = 32 * MAD_NSBSAMPLES(&frame.header), made = 0;
    if (mad_frame_decode(&frame, &stream) == 0) {
        mad_synth_frame(&synth, &frame);
        made = synth.pcm.length < samples ? synth.pcm.length : samples;
        for (size_t i = 0; i < made; i++)
            for (size_t channel = 0; channel < channels; channel++)
                out[i * channels + channel] = sample_16(synth.pcm.samples[channel][i]);
    }
    memset(out + made * channels, 0, (samples - made) * channels * sizeof *out);
}
