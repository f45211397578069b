// The check of MP3 files, which only the music loader takes. It decodes each frame into a
// buffer of 8 KiB and converts it there in place, with the converter it made for the first
// frame: a later frame of more channels or samples, or at another rate, overruns that
// buffer. The frame headers are read here with libmad, fed as the loader feeds it (blocks
// of 40 KiB, the rest of the last frame moved to the front, and libmad's zero bytes after
// the end of the file).
#include <vector>
#include <mad.h>
#include "audio_format.h"

namespace {

const size_t INPUT_BYTES = 5 * 8192;
const uint32_t OUTPUT_BYTES = 8192;

struct Frames {
    uint32_t rate, channels, samples;

    bool operator!=(const Frames &other) const
    {
        return rate != other.rate || channels != other.channels || samples != other.samples;
    }
};

Frames frames_of(const mad_header &header)
{
    return {header.samplerate, (uint32_t)MAD_NCHANNELS(&header), 32 * (uint32_t)MAD_NSBSAMPLES(&header)};
}

// Whether the loader's converter, made for frames of that kind, fits one into its buffer.
bool converts_in_place(const Frames &frames)
{
    int mixer_rate = 0, mixer_channels = 0;
    Uint16 mixer_format = 0;
    if (Mix_QuerySpec(&mixer_rate, &mixer_format, &mixer_channels) == 0)
        return true; // no audio: nothing is ever decoded
    SDL_AudioCVT converter;
    if (SDL_BuildAudioCVT(&converter, AUDIO_S16, (Uint8)frames.channels, (int)frames.rate, mixer_format,
                          (Uint8)mixer_channels, mixer_rate) < 0)
        return true; // the loader plays them unconverted
    return (uint64_t)frames.samples * frames.channels * 2 * converter.len_mult <= OUTPUT_BYTES;
}

} // namespace

const char *mp3_problem(const Reader &file)
{
    std::vector<unsigned char> buffer(INPUT_BYTES + MAD_BUFFER_GUARD);
    unsigned char *input = buffer.data();
    mad_stream stream;
    mad_header header;
    mad_stream_init(&stream);
    mad_header_init(&header);
    bool at_end = false, found = false;
    Frames first = {0, 0, 0};
    const char *problem = NULL;
    if (fseeko(file.file, 0, SEEK_SET) != 0)
        return NULL;
    while (problem == NULL) {
        if (stream.buffer == NULL || stream.error == MAD_ERROR_BUFLEN) {
            if (at_end)
                break;
            size_t kept = stream.next_frame != NULL ? (size_t)(stream.bufend - stream.next_frame) : 0;
            memmove(input, stream.next_frame != NULL ? stream.next_frame : input, kept);
            size_t read = fread(input + kept, 1, INPUT_BYTES - kept, file.file);
            if (read == 0) {
                at_end = true;
                memset(input + kept, 0, MAD_BUFFER_GUARD);
                read = MAD_BUFFER_GUARD;
            }
            mad_stream_buffer(&stream, input, read + kept);
            stream.error = MAD_ERROR_NONE;
        }
        if (mad_header_decode(&header, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error) || stream.error == MAD_ERROR_BUFLEN)
                continue;
            break; // the loader stops here too
        }
        Frames frames = frames_of(header);
        if (!found) {
            found = true;
            first = frames;
            if (!converts_in_place(first))
                problem = "an MP3 file whose frames are too long to convert";
        } else if (frames != first) {
            problem = "an MP3 file whose rate, channel count or frame length changes";
        }
    }
    mad_header_finish(&header);
    mad_stream_finish(&stream);
    return problem;
}
