// MP3 music, played by SDL_mixer's WAV music player. SDL_mixer's own MP3 player converts
// each decoded frame in place, in a buffer of 8 KiB. Through SDL 1.2's converter a frame
// fits (it grows to 4.5 KiB at most on its way to the game's 22050 Hz stereo); SDL 2's
// converter, which sdl12-compat has it use, needs four times the room of a 44.1 kHz
// stereo frame and writes past the buffer, and the heap it corrupts brings the game down.
// So the MP3 file is handed to SDL_mixer as an SDL_RWops that reads as a 16-bit PCM WAV
// file of the MP3's rate and channels, decoding the frames as the player reads them; the
// WAV player converts the samples in a buffer as large as its converter asks for.
#include <limits.h>
#include <string.h>
#include "audio_format.h"

namespace {

struct Mp3Stream {
    FILE *file;
    Mp3Decoder decoder;
    Mp3Frames kind;
    uint8_t header[MP3_STREAM_HEADER_BYTES];
    uint64_t frame_bytes, size;
    // Where the next read starts, in the stream's bytes.
    uint64_t position = 0;
    // The frame whose samples are held, and the one the decoder reads next.
    std::vector<int16_t> samples;
    uint64_t held = UINT64_MAX, next = 0;

    Mp3Stream(FILE *file, const Mp3Frames &kind, uint64_t frames)
        : file(file), decoder(file), kind(kind), frame_bytes((uint64_t)kind.samples * kind.channels * 2),
          size(MP3_STREAM_HEADER_BYTES + frames * frame_bytes), samples((size_t)kind.samples * kind.channels)
    {
        uint64_t block = kind.channels * 2, samples_bytes = size - MP3_STREAM_HEADER_BYTES;
        uint8_t *h = header;
        memcpy(h, "RIFF", 4);
        put_le32(h + 4, (uint32_t)(size - 8));
        memcpy(h + 8, "WAVEfmt ", 8);
        put_le32(h + 16, 16);
        put_le16(h + 20, 1); // PCM
        put_le16(h + 22, (uint16_t)kind.channels);
        put_le32(h + 24, kind.rate);
        put_le32(h + 28, (uint32_t)(kind.rate * block));
        put_le16(h + 32, (uint16_t)block);
        put_le16(h + 34, 16);
        memcpy(h + 36, "data", 4);
        put_le32(h + 40, (uint32_t)samples_bytes);
    }
    ~Mp3Stream() { fclose(file); }

    static void put_le16(uint8_t *at, uint16_t value)
    {
        at[0] = (uint8_t)value;
        at[1] = (uint8_t)(value >> 8);
    }
    static void put_le32(uint8_t *at, uint32_t value)
    {
        put_le16(at, (uint16_t)value);
        put_le16(at + 2, (uint16_t)(value >> 16));
    }

    // Holds the samples of that frame. The player reads on from where it read, and goes
    // back only to the start, for a loop: so going back decodes again from the start.
    void hold(uint64_t frame)
    {
        if (frame == held)
            return;
        if (frame < next) {
            decoder.restart();
            next = 0;
        }
        for (; next <= frame; next++) {
            // A file changed since its check plays silence where its frames differ.
            Mp3Frames found;
            if (decoder.next_frame(&found) && found == kind)
                decoder.decode(samples.data());
            else
                memset(samples.data(), 0, samples.size() * sizeof samples[0]);
        }
        // A WAV file's samples are little-endian.
        for (int16_t &sample : samples)
            sample = (int16_t)SDL_SwapLE16((Uint16)sample);
        held = frame;
    }

    // Copies bytes from the position on, no more than count and at least one; moves on.
    size_t copy(uint8_t *to, uint64_t count)
    {
        const uint8_t *from;
        uint64_t available;
        if (position < MP3_STREAM_HEADER_BYTES) {
            from = header + position;
            available = MP3_STREAM_HEADER_BYTES - position;
        } else {
            uint64_t offset = position - MP3_STREAM_HEADER_BYTES;
            hold(offset / frame_bytes);
            from = (const uint8_t *)samples.data() + offset % frame_bytes;
            available = frame_bytes - offset % frame_bytes;
        }
        size_t copied = (size_t)(count < available ? count : available);
        memcpy(to, from, copied);
        position += copied;
        return copied;
    }
};

Mp3Stream *stream_of(SDL_RWops *context)
{
    return (Mp3Stream *)context->hidden.unknown.data1;
}

int SDLCALL stream_seek(SDL_RWops *context, int offset, int whence)
{
    Mp3Stream *stream = stream_of(context);
    int64_t from = -1;
    if (whence == RW_SEEK_SET)
        from = 0;
    else if (whence == RW_SEEK_CUR)
        from = (int64_t)stream->position;
    else if (whence == RW_SEEK_END)
        from = (int64_t)stream->size;
    int64_t to = from + offset;
    if (from < 0 || to < 0 || to > INT_MAX) {
        SDL_SetError("a seek outside the MP3 stream");
        return -1;
    }
    stream->position = (uint64_t)to;
    return (int)to;
}

int SDLCALL stream_read(SDL_RWops *context, void *to, int size, int count)
{
    Mp3Stream *stream = stream_of(context);
    if (size <= 0 || count <= 0 || stream->position >= stream->size)
        return 0;
    uint64_t wanted = (uint64_t)size * (uint64_t)count, left = stream->size - stream->position;
    // Whole objects only, as a file's read gives them.
    wanted = (wanted < left ? wanted : left) / (uint64_t)size * (uint64_t)size;
    for (uint64_t done = 0; done < wanted;)
        done += stream->copy((uint8_t *)to + done, wanted - done);
    return (int)(wanted / (uint64_t)size);
}

int SDLCALL stream_write(SDL_RWops *, const void *, int, int)
{
    SDL_SetError("the MP3 stream is read only");
    return -1;
}

int SDLCALL stream_close(SDL_RWops *context)
{
    delete stream_of(context);
    SDL_FreeRW(context);
    return 0;
}

} // namespace

Mix_Music *mp3_music(FILE *file)
{
    Mp3Frames kind;
    uint64_t frames;
    const char *problem = mp3_layout(file, &kind, &frames);
    if (problem != NULL) {
        fclose(file);
        SDL_SetError("%s", problem);
        return NULL;
    }
    Mp3Stream *stream = new Mp3Stream(file, kind, frames);
    SDL_RWops *context = SDL_AllocRW();
    if (context == NULL) {
        delete stream;
        return NULL;
    }
    context->seek = stream_seek;
    context->read = stream_read;
    context->write = stream_write;
    context->close = stream_close;
    context->hidden.unknown.data1 = stream;
    // The WAV player closes the stream when the music is freed, or when it cannot load it.
    return Mix_LoadMUSType_RW(context, MUS_WAV, 1);
}
