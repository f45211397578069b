// The window's title and the mouse pointer over it.
#include <SDL.h>
#include "natives.h"

FE_NATIVE_FUNCTION(game_engine_set_window_title)
{
    FeriteString *title = NULL;
    ferite_get_parameters(params, 1, &title);
    // SDL keeps the title for a window opened later; the icon's name (what a minimised
    // window shows) is the title too.
    SDL_WM_SetCaption(title->data, title->data);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_show_cursor)
{
    // true and false arrive as 1 and 0; NaN, unequal to 0, shows it.
    double show = 0;
    ferite_get_parameters(params, 1, &show);
    SDL_ShowCursor(show != 0 ? SDL_ENABLE : SDL_DISABLE);
    return result_void(script);
}

void game_engine_window_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"setWindowTitle", game_engine_set_window_title, "s"},
        {"showCursor", game_engine_show_cursor, "n"},
    };
    register_functions(script, engine_namespace, functions);
}
