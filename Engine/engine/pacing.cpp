// Frame pacing: a plain delay, and SDL_gfx's frame-rate manager, which sleeps away what is
// left of each frame so that a game loop runs at its rate without spinning a core.
#include <SDL.h>
#include <SDL_framerate.h>
#include "natives.h"

namespace {

FPSmanager frames;
bool frames_ready = false;

FPSmanager &frame_manager()
{
    // Started on first use; SDL_gfx's default rate is 30 frames a second.
    if (!frames_ready) {
        SDL_initFramerate(&frames);
        frames_ready = true;
    }
    return frames;
}

} // namespace

void forget_frame_rate(void)
{
    frames_ready = false;
}

// A wait is taken in slices of this many milliseconds, so that a run the program stops (on
// a signal, or a save under --watch) does not sleep on first.
static const Uint32 DELAY_SLICE_MS = 10;

// A negative or NaN delay waits not at all, as a negative service time-out does.
FE_NATIVE_FUNCTION(game_engine_delay)
{
    double milliseconds = 0;
    ferite_get_parameters(params, 1, &milliseconds);
    Uint32 wanted = milliseconds > 0 ? number_to_u32(milliseconds) : 0;
    Uint32 started = SDL_GetTicks();
    for (Uint32 waited = 0; waited < wanted && !ferite_script_stopping(script); waited = SDL_GetTicks() - started)
        SDL_Delay(wanted - waited < DELAY_SLICE_MS ? wanted - waited : DELAY_SLICE_MS);
    return result_void(script);
}

// SDL_gfx takes rates from 1 to 200 a second and refuses the rest, leaving the rate as it was.
FE_NATIVE_FUNCTION(game_engine_set_frame_rate)
{
    double rate = 0;
    ferite_get_parameters(params, 1, &rate);
    int32_t whole = number_to_i32(rate);
    if (whole < FPS_LOWER_LIMIT || whole > FPS_UPPER_LIMIT)
        return result_bool(script, 0);
    return result_bool(script, SDL_setFramerate(&frame_manager(), (Uint32)whole) == 0);
}

FE_NATIVE_FUNCTION(game_engine_wait_frame)
{
    return result_int(script, (int32_t)SDL_framerateDelay(&frame_manager()));
}

void game_engine_pacing_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"delay", game_engine_delay, "n"},
        {"setFrameRate", game_engine_set_frame_rate, "n"},
        {"waitFrame", game_engine_wait_frame, ""},
    };
    register_functions(script, engine_namespace, functions);
}
