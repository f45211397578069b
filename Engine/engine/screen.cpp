// The display surface: opening it, clearing, filled rectangles, page flipping and its size.
#include "natives.h"
#include "screen.h"

SDL_Surface *screen = NULL;

/*
 * The largest side of a screen. SDL 1.2 keeps a row's length in bytes in 16 bits, and a
 * row of 16384 pixels of 4 bytes overflows it; its drivers compute a frame's size in a
 * 32-bit int, and X takes no side of 65536 or more. Beyond this SDL writes past its
 * buffers (the dummy driver) or the X server ends the program.
 */
static const int32_t LARGEST_SIDE = 16383;

// Set by the game without a display: SDL_SetVideoMode would start the video itself and
// take whatever driver it finds, a text-mode one included.
static bool video_forbidden = false;

extern "C" void game_engine_forbid_video(void)
{
    video_forbidden = true;
}

extern "C" bool game_engine_open_window(int width, int height)
{
    if (screen == NULL && !video_forbidden)
        screen = SDL_SetVideoMode(width, height, 0, SDL_HWSURFACE | SDL_DOUBLEBUF);
    return screen != NULL;
}

FE_NATIVE_FUNCTION(game_engine_set_screen)
{
    double width = 0, height = 0, fullscreen = 0;
    ferite_get_parameters(params, 3, &width, &height, &fullscreen);
    if (video_forbidden)
        return result_bool(script, 0);
    Uint32 flags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    // NaN compares unequal to 0, so it asks for full screen like any other non-zero value.
    if (fullscreen != 0)
        flags |= SDL_FULLSCREEN;
    int32_t w = number_to_i32(width), h = number_to_i32(height);
    // A failed call forgets the previous surface as well: SDL may already have released it.
    // A size SDL cannot hold fails the same way without reaching SDL. 0 asks SDL for the
    // size of the display.
    if (w < 0 || w > LARGEST_SIDE || h < 0 || h > LARGEST_SIDE)
        screen = NULL;
    else
        screen = SDL_SetVideoMode(w, h, 0, flags);
    // The surface gets no colour key: nothing is drawn from it here, and sdl12-compat
    // draws it onto the window to show it, where a black key would leave every pixel
    // cleared to black showing what was there before.
    return result_bool(script, screen != NULL);
}

FE_NATIVE_FUNCTION(game_engine_clear_screen)
{
    if (screen != NULL) {
        SDL_Rect whole = {0, 0, (Uint16)screen->w, (Uint16)screen->h};
        SDL_FillRect(screen, &whole, SDL_MapRGB(screen->format, 0, 0, 0));
    }
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_update_screen)
{
    if (screen != NULL)
        SDL_Flip(screen);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_screen_width)
{
    return result_int(script, screen != NULL ? screen->w : 0);
}

FE_NATIVE_FUNCTION(game_engine_screen_height)
{
    return result_int(script, screen != NULL ? screen->h : 0);
}

FE_NATIVE_FUNCTION(game_engine_draw_rectangle)
{
    double x = 0, y = 0, w = 0, h = 0, r = 0, g = 0, b = 0;
    ferite_get_parameters(params, 7, &x, &y, &w, &h, &r, &g, &b);
    if (screen == NULL)
        return result_void(script);
    SDL_Rect rect = {number_to_i16(x), number_to_i16(y), number_to_u16(w), number_to_u16(h)};
    SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, number_to_u8(r), number_to_u8(g), number_to_u8(b)));
    return result_void(script);
}

void game_engine_screen_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"setScreen", game_engine_set_screen, "nnn"},
        {"clearScreen", game_engine_clear_screen, ""},
        {"updateScreen", game_engine_update_screen, ""},
        {"screenWidth", game_engine_screen_width, ""},
        {"screenHeight", game_engine_screen_height, ""},
        {"drawRectangle", game_engine_draw_rectangle, "nnnnnnn"},
    };
    register_functions(script, engine_namespace, functions);
}
