// The bounds every check holds a file to: the rates and channel counts SDL's converter
// handles, and the size of a sound converted whole.
#include "audio_format.h"

namespace {

// Every rate and channel count in use lies within these, and from anywhere within them the
// converter takes at most nine steps to a mixer of up to 48 kHz.
const uint32_t LOWEST_RATE = 1000, HIGHEST_RATE = 384000;
const uint32_t MOST_CHANNELS = 8;
// A sound is converted whole into the mixer's format, in a buffer whose size the mixer
// computes in a 32-bit int.
const uint64_t LARGEST_CONVERTED_SOUND = (uint64_t)1 << 30;

} // namespace

bool rate_and_channels_in_range(uint32_t channels, uint32_t rate)
{
    return channels >= 1 && channels <= MOST_CHANNELS && rate >= LOWEST_RATE && rate <= HIGHEST_RATE;
}

/*
 * The converter widens the samples and multiplies the channels before it reduces either,
 * and doubles the buffer for each octave between the two rates; once more for the
 * rounding.
 */
bool converted_size_fits(uint64_t frames, uint32_t channels, uint32_t sample_bytes, uint32_t rate)
{
    int mixer_rate = 0, mixer_channels = 0;
    Uint16 mixer_format = 0;
    if (Mix_QuerySpec(&mixer_rate, &mixer_format, &mixer_channels) == 0)
        return true; // no audio: the loader refuses every sound itself
    uint64_t factor = 2;
    for (uint64_t r = rate; r < (uint64_t)mixer_rate; r *= 2)
        factor *= 2;
    uint64_t widest_channels = channels > (uint32_t)mixer_channels ? channels : (uint32_t)mixer_channels;
    uint64_t widest_sample = sample_bytes > (uint32_t)(mixer_format & 0xFF) / 8 ? sample_bytes : (mixer_format & 0xFF) / 8;
    return frames * widest_channels * widest_sample * factor <= LARGEST_CONVERTED_SOUND;
}
