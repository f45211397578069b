// The check of Ogg Vorbis files, read with libvorbisfile as both loaders read them. An
// Ogg file may chain several streams, each with a rate and channel count of its own: the
// music loader converts each from its own, the sound loader all of them from the first's.
#include <vorbis/vorbisfile.h>
#include "audio_format.h"

namespace {

size_t read_file(void *out, size_t size, size_t count, void *file)
{
    return fread(out, size, count, (FILE *)file);
}

int seek_file(void *file, ogg_int64_t offset, int whence)
{
    return fseeko((FILE *)file, (off_t)offset, whence);
}

long tell_file(void *file)
{
    return (long)ftello((FILE *)file);
}

} // namespace

const char *vorbis_problem(const Reader &file, AudioUse use)
{
    // The file stays open for the caller.
    const ov_callbacks callbacks = {read_file, seek_file, NULL, tell_file};
    OggVorbis_File vorbis;
    if (fseeko(file.file, 0, SEEK_SET) != 0 || ov_open_callbacks(file.file, &vorbis, NULL, 0, callbacks) != 0)
        return NULL; // the loaders refuse it too
    const char *problem = NULL;
    const vorbis_info *first = ov_info(&vorbis, 0);
    for (long link = 0; link < ov_streams(&vorbis) && problem == NULL; link++) {
        const vorbis_info *info = ov_info(&vorbis, (int)link);
        if (!rate_and_channels_in_range((uint32_t)info->channels, (uint32_t)info->rate))
            problem = "an Ogg Vorbis stream with a channel count or rate out of range";
        else if (use == AUDIO_SOUND && (info->rate != first->rate || info->channels != first->channels))
            problem = "an Ogg Vorbis file whose chained streams differ in rate or channel count";
    }
    if (problem == NULL && use == AUDIO_SOUND) {
        ogg_int64_t frames = ov_pcm_total(&vorbis, -1);
        if (frames < 0 || !converted_size_fits((uint64_t)frames, (uint32_t)first->channels, 2, (uint32_t)first->rate))
            problem = "an Ogg Vorbis file too long to be held whole at its rate";
    }
    ov_clear(&vorbis);
    return problem;
}
