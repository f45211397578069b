// Registration of the Engine namespace: each of its files adds its own natives, then come
// the key constants, the Image class and the Network namespace.
#include <SDL.h>
#include <SDL_mixer.h>
#include "engine.h"
#include "registration.h"

extern "C" void game_engine_start_afresh(void)
{
    release_music();
    Mix_HaltChannel(-1);
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    forget_load_failure();
    forget_frame_rate();
    SDL_EnableKeyRepeat(0, 0);
    SDL_ShowCursor(SDL_ENABLE);
    // Keys pressed and clicks made before the run began are not the new script's.
    SDL_Event event;
    while (SDL_PollEvent(&event))
        ;
}

extern "C" void game_engine_init(FeriteScript *script)
{
    // A script that took the name Engine for something other than a namespace gets no
    // Engine at all, but still its Network.
    FeriteNamespace *engine = find_or_register_namespace(script, "Engine");
    if (engine != NULL) {
        game_engine_events_init(script, engine);
        game_engine_screen_init(script, engine);
        game_engine_sound_init(script, engine);
        game_engine_utilities_init(script, engine);
        game_engine_window_init(script, engine);
        game_engine_load_errors_init(script, engine);
        game_engine_shapes_init(script, engine);
        game_engine_text_init(script, engine);
        game_engine_effects_init(script, engine);
        game_engine_pacing_init(script, engine);
        game_engine_input_state_init(script, engine);
        game_engine_key_init(script, engine);
        game_engine_image_init(script, engine);
    }
    game_engine_network_init(script);
}
