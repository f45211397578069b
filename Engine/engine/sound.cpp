// Background music: playSound alternates between starting a music and releasing the one
// held; its volume; hasAudio says whether there is an audio device to play it on.
#include "audio_file.h"
#include "load_errors.h"
#include "mixer.h"
#include "natives.h"

Mix_Music *music = NULL;

void release_music(void)
{
    if (music != NULL) {
        Mix_HaltMusic();
        Mix_FreeMusic(music);
        music = NULL;
    }
}

FE_NATIVE_FUNCTION(game_engine_play_sound)
{
    FeriteString *file = NULL;
    ferite_get_parameters(params, 1, &file);
    if (music == NULL) {
        begin_load();
        music = load_music(file->data);
        if (music != NULL)
            Mix_PlayMusic(music, 0);
        else
            report_load_failure("music", file->data);
    } else {
        // A held music is released whether it still plays, ended by itself or was stopped;
        // the file named in this call is not looked at.
        release_music();
    }
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_stop_music)
{
    Mix_HaltMusic();
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_set_music_volume)
{
    double volume = 0;
    ferite_get_parameters(params, 1, &volume);
    Mix_VolumeMusic(mixer_volume(volume));
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_has_audio)
{
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    return result_bool(script, Mix_QuerySpec(&frequency, &format, &channels) != 0);
}

void game_engine_sound_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"playSound", game_engine_play_sound, "s"},
        {"stopMusic", game_engine_stop_music, ""},
        {"setMusicVolume", game_engine_set_music_volume, "n"},
        {"hasAudio", game_engine_has_audio, ""},
    };
    register_functions(script, engine_namespace, functions);
}
