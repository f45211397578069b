// Input as it stands now, besides the events: whether a key or mouse button is held, where
// the pointer is, and key repeat. Each reading first takes in what the window system has
// sent, so it is current even in a frame that polled no events; the events stay queued.
#include <SDL.h>
#include "natives.h"

FE_NATIVE_FUNCTION(game_engine_is_key_down)
{
    double key = 0;
    ferite_get_parameters(params, 1, &key);
    int count = 0;
    SDL_PumpEvents();
    Uint8 *keys = SDL_GetKeyState(&count);
    int32_t index = number_to_i32(key);
    return result_bool(script, keys != NULL && index >= 0 && index < count && keys[index] != 0);
}

FE_NATIVE_FUNCTION(game_engine_mouse_x)
{
    int x = 0;
    SDL_PumpEvents();
    SDL_GetMouseState(&x, NULL);
    return result_int(script, x);
}

FE_NATIVE_FUNCTION(game_engine_mouse_y)
{
    int y = 0;
    SDL_PumpEvents();
    SDL_GetMouseState(NULL, &y);
    return result_int(script, y);
}

// Buttons are numbered as in mouse events: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
FE_NATIVE_FUNCTION(game_engine_is_mouse_button_down)
{
    double button = 0;
    ferite_get_parameters(params, 1, &button);
    SDL_PumpEvents();
    Uint8 held = SDL_GetMouseState(NULL, NULL);
    int32_t number = number_to_i32(button);
    return result_bool(script, number >= 1 && number <= 8 && (held & SDL_BUTTON(number)) != 0);
}

// A delay of 0 switches repeat off; SDL refuses negative times.
FE_NATIVE_FUNCTION(game_engine_set_key_repeat)
{
    double delay = 0, interval = 0;
    ferite_get_parameters(params, 2, &delay, &interval);
    return result_bool(script, SDL_EnableKeyRepeat(number_to_i32(delay), number_to_i32(interval)) == 0);
}

void game_engine_input_state_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"isKeyDown", game_engine_is_key_down, "n"},
        {"mouseX", game_engine_mouse_x, ""},
        {"mouseY", game_engine_mouse_y, ""},
        {"isMouseButtonDown", game_engine_is_mouse_button_down, "n"},
        {"setKeyRepeat", game_engine_set_key_repeat, "nn"},
    };
    register_functions(script, engine_namespace, functions);
}
