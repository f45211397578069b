// The check of sound and music files before SDL_mixer loads them: which of its loaders a
// file goes to, and the check of WAV and AIFF files. These are read the way SDL's and
// SDL_mixer's loaders read them (chunk after chunk, without the pad byte the formats
// specify after a chunk of odd length), so that what is checked is what they see.
#include <math.h>
#include <strings.h>
#include <sys/stat.h>
#include <initializer_list>
#include "audio_format.h"

namespace {

bool format_in_range(uint32_t channels, uint32_t bits, uint32_t rate)
{
    return rate_and_channels_in_range(channels, rate) && (bits == 8 || bits == 16);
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
            if (use == AUDIO_SOUND && !converted_size_fits(length / (channels * bits / 8), channels, bits / 8, rate))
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
    if (use == AUDIO_SOUND && !converted_size_fits(frames, channels, bits / 8, rate))
        return "an AIFF file too long to be held whole at its rate";
    return NULL;
}

// The loaders SDL_mixer hands a file to. MIDI and the tracker formats are played at the
// mixer's own rate and need no check.
enum Format { WAVE, WAVE_WITHOUT_RIFF, AIFF, VOC, VORBIS, FLAC, MP3, UNCHECKED };

// The sound loader goes by the first four bytes alone.
Format sound_format(const Reader &file)
{
    const struct {
        const char *tag;
        Format format;
    } tags[] = {{"RIFF", WAVE}, {"WAVE", WAVE_WITHOUT_RIFF}, {"FORM", AIFF}, {"OggS", VORBIS}, {"fLaC", FLAC},
                {"Crea", VOC}};
    for (const auto &known : tags)
        if (file.tag(0, known.tag))
            return known.format;
    return UNCHECKED;
}

// An MPEG audio header at the start, as the music loader recognises one: an ID3 tag, or a
// frame's sync bits with a bitrate, rate and layer that exist.
bool starts_like_mp3(const uint8_t *b)
{
    if (memcmp(b, "ID3", 3) == 0)
        return true;
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 && (b[2] & 0xF0) != 0 && (b[2] & 0xF0) != 0xF0 &&
           (b[2] & 0x0C) != 0x0C && (b[1] & 0x06) != 0;
}

// The music loader goes by the name's extension first, and by the first bytes when that
// names none of its formats. A file whose bytes are not what its extension says fails in
// the loader of the extension.
Format music_format(const Reader &file, const char *path)
{
    const char *dot = strrchr(path, '.');
    const char *extension = dot != NULL ? dot + 1 : "";
    bool riff = file.tag(0, "RIFF"), form = file.tag(0, "FORM");
    if (strcasecmp(extension, "wav") == 0)
        return riff ? WAVE : form ? AIFF : UNCHECKED;
    if (strcasecmp(extension, "ogg") == 0)
        return VORBIS;
    if (strcasecmp(extension, "flac") == 0)
        return FLAC;
    for (const char *mpeg : {"mpg", "mpeg", "mp3", "mad"})
        if (strcasecmp(extension, mpeg) == 0)
            return MP3;
    uint8_t start[12];
    if (!file.bytes(0, start, sizeof start))
        return UNCHECKED;
    if (riff)
        return WAVE;
    if (form)
        return AIFF;
    if (file.tag(0, "OggS"))
        return VORBIS;
    if (file.tag(0, "fLaC"))
        return FLAC;
    if (file.tag(0, "MThd"))
        return UNCHECKED;
    return starts_like_mp3(start) ? MP3 : UNCHECKED;
}

// The open file as the loaders read it; false for anything but a regular file.
bool reader_of(FILE *file, Reader *reader)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *reader = {file, (uint64_t)status.st_size};
    return true;
}

} // namespace

bool music_is_mp3(FILE *file, const char *path)
{
    Reader reader;
    return reader_of(file, &reader) && music_format(reader, path) == MP3;
}

const char *audio_file_problem(FILE *file, const char *path, AudioUse use)
{
    Reader reader;
    if (!reader_of(file, &reader))
        return "not a regular file";
    switch (use == AUDIO_SOUND ? sound_format(reader) : music_format(reader, path)) {
    case WAVE:
        return wave_problem(reader, use);
    case WAVE_WITHOUT_RIFF:
        // SDL's loader takes "WAVE" twice over in place of the RIFF header.
        return "a WAV file without its RIFF header";
    case AIFF:
        return aiff_problem(reader, use);
    case VOC:
        return voc_problem(reader);
    case VORBIS:
        return vorbis_problem(reader, use);
    case FLAC:
        return flac_problem(reader, use);
    case MP3:
        // Checked as the stream it plays as is made (mp3_music), which reads its frames.
    case UNCHECKED:
        break;
    }
    return NULL;
}
