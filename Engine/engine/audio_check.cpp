// The check of WAV and AIFF files before SDL_mixer loads them. The files are read the way
// SDL's and SDL_mixer's loaders read them (chunk after chunk, without the pad byte the
// formats specify after a chunk of odd length), so that what is checked is what they see.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include "audio_file.h"

namespace {

// Formats outside these ranges crash the mixer's conversions (0 channels, a rate of 0 or
// of a few hertz, or one near 2^31); every rate and channel count in use lies within.
const uint32_t LOWEST_RATE = 1000, HIGHEST_RATE = 384000;
const uint32_t MOST_CHANNELS = 8;
// A sound is converted whole into the mixer's format, in a buffer whose size the mixer
// computes in a 32-bit int.
const uint64_t LARGEST_CONVERTED_SOUND = (uint64_t)1 << 30;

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

uint32_t le32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; }
uint16_t le16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }
uint32_t be32(const uint8_t *b) { return (uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
uint16_t be16(const uint8_t *b) { return (uint16_t)(b[0] << 8 | b[1]); }

/*
 * Whether a sound of that many frames and that format, converted whole into the mixer's
 * format, stays within the mixer's bounds. The mixer doubles its buffer for each octave
 * between the two rates, and once more for the rounding.
 */
bool converted_size_fits(uint64_t frames, uint32_t rate)
{
    int mixer_rate = 0, mixer_channels = 0;
    Uint16 mixer_format = 0;
    if (Mix_QuerySpec(&mixer_rate, &mixer_format, &mixer_channels) == 0)
        return true; // no audio: the loader refuses every sound itself
    uint64_t factor = 2;
    for (uint64_t r = rate; r < (uint64_t)mixer_rate; r *= 2)
        factor *= 2;
    uint64_t frame_bytes = (uint64_t)mixer_channels * ((mixer_format & 0xFF) / 8);
    return frames * frame_bytes * factor <= LARGEST_CONVERTED_SOUND;
}

bool format_in_range(uint32_t channels, uint32_t bits, uint32_t rate)
{
    return channels >= 1 && channels <= MOST_CHANNELS && (bits == 8 || bits == 16) && rate >= LOWEST_RATE &&
           rate <= HIGHEST_RATE;
}

const char *wave_problem(const Reader &file, AudioUse use)
{
    if (!file.tag(8, "WAVE"))
        return "a RIFF file that is not WAVE";
    uint64_t at = 12;
    uint8_t header[8];
    // The loaders take only these two kinds of chunk before the format.
    for (;;) {
        if (!file.bytes(at, header, 8))
            return "a WAV file without a format chunk";
        if (memcmp(header, "fact", 4) != 0 && memcmp(header, "LIST", 4) != 0)
            break;
        at += 8 + (uint64_t)le32(header + 4);
    }
    if (memcmp(header, "fmt ", 4) != 0)
        return "a WAV file with a chunk other than fact or LIST before its format";
    uint32_t format_length = le32(header + 4);
    uint8_t format[16];
    if (format_length < sizeof format || at + 8 + format_length > file.size || !file.bytes(at + 8, format, 16))
        return "a WAV file whose format chunk is cut short";
    if (le16(format) != 1)
        return "a WAV file of other samples than PCM";
    uint32_t channels = le16(format + 2), rate = le32(format + 4), bits = le16(format + 14);
    if (!format_in_range(channels, bits, rate))
        return "a WAV file with a channel count, sample size or rate out of range";
    at += 8 + (uint64_t)format_length;
    // Every chunk up to the samples must be there: past the end the music loader reads
    // zeros, takes them for an empty chunk and seeks for ever.
    for (;;) {
        if (!file.bytes(at, header, 8))
            return "a WAV file without a data chunk";
        uint64_t length = le32(header + 4);
        if (at + 8 + length > file.size)
            return "a WAV file with a chunk longer than the file";
        if (memcmp(header, "data", 4) == 0) {
            if (use == AUDIO_SOUND && !converted_size_fits(length / (channels * bits / 8), rate))
                return "a WAV file too long to be held whole at its rate";
            return NULL;
        }
        at += 8 + length;
    }
}

/* The sample rate of an AIFF file, a big-endian 80-bit float, in whole hertz (0 when odd). */
uint32_t extended_rate(const uint8_t *b)
{
    int exponent = (b[0] & 0x7F) << 8 | b[1];
    uint64_t mantissa = (uint64_t)be32(b + 2) << 32 | be32(b + 6);
    if (b[0] & 0x80)
        return 0;
    double rate = ldexp((double)mantissa, exponent - 16383 - 63);
    return rate >= 1 && rate < 4294967296.0 ? (uint32_t)rate : 0;
}

const char *aiff_problem(const Reader &file, AudioUse use)
{
    if (!file.tag(8, "AIFF"))
        return "a FORM file that is not AIFF";
    bool found_format = false, found_sound = false;
    uint32_t channels = 0, frames = 0, bits = 0, rate = 0;
    uint64_t sound_start = 0, sound_end = 0;
    uint8_t header[8];
    for (uint64_t at = 12; !found_format || !found_sound;) {
        if (!file.bytes(at, header, 8))
            return "an AIFF file without a COMM or an SSND chunk";
        uint64_t length = be32(header + 4);
        if (length == 0 || at + 8 + length > file.size)
            return "an AIFF file with a chunk empty or longer than the file";
        if (memcmp(header, "COMM", 4) == 0) {
            uint8_t common[18];
            if (length < sizeof common || !file.bytes(at + 8, common, sizeof common))
                return "an AIFF file whose COMM chunk is cut short";
            found_format = true;
            channels = be16(common);
            frames = be32(common + 2);
            bits = be16(common + 6);
            rate = extended_rate(common + 8);
        } else if (memcmp(header, "SSND", 4) == 0) {
            uint8_t offset[4];
            if (length < 8 || !file.bytes(at + 8, offset, 4))
                return "an AIFF file whose SSND chunk is cut short";
            found_sound = true;
            sound_start = at + 16 + be32(offset);
            sound_end = at + 8 + length;
        }
        at += 8 + length;
    }
    if (!format_in_range(channels, bits, rate))
        return "an AIFF file with a channel count, sample size or rate out of range";
    if (sound_start + (uint64_t)frames * channels * (bits / 8) > sound_end)
        return "an AIFF file with more samples than its SSND chunk holds";
    if (use == AUDIO_SOUND && !converted_size_fits(frames, rate))
        return "an AIFF file too long to be held whole at its rate";
    return NULL;
}

} // namespace

const char *audio_file_problem(FILE *file, AudioUse use)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return "not a regular file";
    Reader reader = {file, (uint64_t)status.st_size};
    if (reader.tag(0, "RIFF"))
        return wave_problem(reader, use);
    if (reader.tag(0, "FORM"))
        return aiff_problem(reader, use);
    return NULL;
}
