// The check of FLAC files, decoded once with libFLAC as the loaders decode them. Both take
// only 16-bit stereo, as the STREAMINFO header says it, and trust that header for the rest:
// the sound loader converts from its rate and channels even when no frame follows them;
// both read two channels of every frame, whatever the frame's own header says; the sound
// loader makes its buffer as long as the header's sample count from the frame numbered 0
// on, and writes every frame into it without looking; the music loader keeps room for the
// rest of one frame at a time, where the decoder fills a gap of missing frames with
// several at once.
#include <FLAC/stream_decoder.h>
#include "audio_format.h"

namespace {

struct Decoding {
    const Reader &file;
    AudioUse use;
    const char *problem = NULL;
    bool has_header = false;
    uint32_t rate = 0, channels = 0, bits = 0;
    uint64_t samples = 0;
    // The sound loader's buffer, in bytes, once the frame numbered 0 has made it.
    bool has_room = false;
    uint64_t room = 0, written = 0;
    unsigned frames_in_step = 0;

    FLAC__StreamDecoderWriteStatus refuse(const char *why)
    {
        problem = why;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
};

FLAC__StreamDecoderReadStatus read_file(const FLAC__StreamDecoder *, FLAC__byte out[], size_t *bytes, void *data)
{
    FILE *file = ((Decoding *)data)->file.file;
    *bytes = fread(out, 1, *bytes, file);
    if (*bytes > 0)
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    return ferror(file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus seek_file(const FLAC__StreamDecoder *, FLAC__uint64 at, void *data)
{
    return fseeko(((Decoding *)data)->file.file, (off_t)at, SEEK_SET) == 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                          : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell_file(const FLAC__StreamDecoder *, FLAC__uint64 *at, void *data)
{
    off_t position = ftello(((Decoding *)data)->file.file);
    *at = (FLAC__uint64)position;
    return position >= 0 ? FLAC__STREAM_DECODER_TELL_STATUS_OK : FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
}

FLAC__StreamDecoderLengthStatus file_length(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *data)
{
    *length = ((Decoding *)data)->file.size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool at_end(const FLAC__StreamDecoder *, void *data)
{
    const Decoding *decoding = (const Decoding *)data;
    return (uint64_t)ftello(decoding->file.file) >= decoding->file.size;
}

// As the loaders do, the last STREAMINFO counts.
void take_header(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *data)
{
    Decoding *decoding = (Decoding *)data;
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    decoding->has_header = true;
    decoding->rate = info.sample_rate;
    decoding->channels = info.channels;
    decoding->bits = info.bits_per_sample;
    decoding->samples = info.total_samples;
}

FLAC__StreamDecoderWriteStatus take_frame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const[], void *data)
{
    Decoding *decoding = (Decoding *)data;
    if (decoding->use == AUDIO_MUSIC && ++decoding->frames_in_step > 1)
        return decoding->refuse("a FLAC file with frames missing");
    if (frame->header.channels != 2)
        return decoding->refuse("a FLAC file with frames of other than two channels");
    if (decoding->use == AUDIO_SOUND) {
        if (frame->header.number.sample_number == 0) {
            // The sound loader computes its buffer's length in 32 bits.
            decoding->has_room = true;
            decoding->room = (uint32_t)(decoding->samples * 4);
            decoding->written = 0;
        }
        if (!decoding->has_room)
            return decoding->refuse("a FLAC file that does not start at its first sample");
        decoding->written += (uint64_t)frame->header.blocksize * 4;
        if (decoding->written > decoding->room)
            return decoding->refuse("a FLAC file with more samples than its header says");
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// A damaged frame is passed over, as in the loaders.
void pass_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
}

const char *decode(FLAC__StreamDecoder *decoder, Decoding &decoding)
{
    if (FLAC__stream_decoder_init_stream(decoder, read_file, seek_file, tell_file, file_length, at_end, take_frame,
                                         take_header, pass_error,
                                         &decoding) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        return NULL; // the loaders refuse it too
    if (!decoding.has_header)
        return decoding.use == AUDIO_SOUND ? "a FLAC file without a STREAMINFO header" : NULL;
    if (!rate_and_channels_in_range(decoding.channels, decoding.rate))
        return "a FLAC file with a channel count or rate out of range";
    // The loaders take no frame of any other kind of file.
    if (decoding.samples == 0 || decoding.channels != 2 || decoding.bits != 16)
        return NULL;
    if (decoding.use == AUDIO_SOUND && !converted_size_fits(decoding.samples, 2, 2, decoding.rate))
        return "a FLAC file too long to be held whole at its rate";
    // One frame at a time, as the music loader asks for them. The sound loader stops at the
    // first frame that fails to read; the music loader goes on asking for as long as the
    // decoder looks for frames. Each call reads on through the file, so a decoder still
    // looking after some calls for each of its bytes never gets through it.
    const uint64_t most_steps = 4 * decoding.file.size + 64;
    for (uint64_t step = 0; decoding.problem == NULL; step++) {
        decoding.frames_in_step = 0;
        bool read = FLAC__stream_decoder_process_single(decoder);
        FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
        if ((!read && decoding.use == AUDIO_SOUND) ||
            (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME))
            break;
        if (step == most_steps)
            return "a FLAC file its decoder makes no way through";
    }
    return decoding.problem;
}

} // namespace

const char *flac_problem(const Reader &file, AudioUse use)
{
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    if (decoder == NULL)
        return "no memory to check a FLAC file";
    Decoding decoding = {file, use};
    const char *problem = fseeko(file.file, 0, SEEK_SET) == 0 ? decode(decoder, decoding) : NULL;
    FLAC__stream_decoder_delete(decoder);
    return problem;
}
