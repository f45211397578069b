// Sound effects: the Engine.Sound class, a sound held whole in memory (an SDL_mixer chunk)
// that plays on any free mixer channel, several at once and beside the music.
#include "audio_file.h"
#include "load_errors.h"
#include "mixer.h"
#include "natives.h"

namespace {

// SDL_mixer first stops every channel still playing the chunk.
void free_chunk(void *chunk)
{
    Mix_FreeChunk((Mix_Chunk *)chunk);
}

const HandleKind sound_kind = {"Engine.Sound", free_chunk};

Mix_Chunk *chunk_of(const FeriteObject *object)
{
    return (Mix_Chunk *)handle_of(object, sound_kind);
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_load_sound)
{
    FeriteString *path = NULL;
    ferite_get_parameters(params, 1, &path);
    begin_load();
    Mix_Chunk *chunk = load_sound(path->data);
    if (chunk == NULL) {
        report_load_failure("sound", path->data);
        return result_null_object(script);
    }
    return handle_object(script, handle_class(script, sound_kind), sound_kind, chunk);
}

// The channel it plays on, or -1 when every channel is busy (or there is no audio).
FE_NATIVE_FUNCTION(game_engine_sound_play)
{
    double loops = 0;
    ferite_get_parameters(params, 1, &loops);
    Mix_Chunk *chunk = chunk_of(FE_CONTAINER_TO_OBJECT);
    if (chunk == NULL)
        return result_int(script, -1);
    // 0 plays once, n plays n more times, any negative count until stopped.
    int32_t repeats = number_to_i32(loops);
    return result_int(script, Mix_PlayChannel(-1, chunk, repeats < 0 ? -1 : repeats));
}

FE_NATIVE_FUNCTION(game_engine_sound_stop)
{
    Mix_Chunk *chunk = chunk_of(FE_CONTAINER_TO_OBJECT);
    for (int channel = 0; chunk != NULL && channel < Mix_AllocateChannels(-1); channel++) {
        if (Mix_Playing(channel) && Mix_GetChunk(channel) == chunk)
            Mix_HaltChannel(channel);
    }
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_sound_set_volume)
{
    double volume = 0;
    ferite_get_parameters(params, 1, &volume);
    Mix_Chunk *chunk = chunk_of(FE_CONTAINER_TO_OBJECT);
    if (chunk != NULL)
        Mix_VolumeChunk(chunk, mixer_volume(volume));
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_sound_unload)
{
    release_handle(FE_CONTAINER_TO_OBJECT, sound_kind);
    return result_void(script);
}

void game_engine_effects_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"loadSound", game_engine_load_sound, "s"},
    };
    static const NativeMethod methods[] = {
        {"play", game_engine_sound_play, "n"},
        {"stop", game_engine_sound_stop, ""},
        {"setVolume", game_engine_sound_set_volume, "n"},
        {"unload", game_engine_sound_unload, ""},
    };
    register_functions(script, engine_namespace, functions);
    register_handle_class(script, engine_namespace, "Sound", sound_kind, methods);
}
