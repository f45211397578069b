// Text: SDL_gfx's built-in 8 x 8 font, drawn straight onto the screen.
#include <SDL_gfxPrimitives.h>
#include "engine.h"

FE_NATIVE_FUNCTION(game_engine_draw_text)
{
    double x = 0, y = 0, r = 0, g = 0, b = 0;
    FeriteString *text = NULL;
    ferite_get_parameters(params, 6, &x, &y, &text, &r, &g, &b);
    // Each byte is one 8 x 8 cell; the text stops at a NUL byte.
    if (screen != NULL)
        stringRGBA(screen, number_to_i16(x), number_to_i16(y), text->data, number_to_u8(r), number_to_u8(g),
                   number_to_u8(b), 255);
    return result_void(script);
}

void game_engine_text_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"drawText", game_engine_draw_text, "nnsnnn"},
    };
    register_functions(script, engine_namespace, functions);
}
