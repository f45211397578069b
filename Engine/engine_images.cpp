// The two Engine functions around images: loadImage makes an Engine.Image from a file,
// drawImage copies a rectangle of one onto the display surface.
#include <SDL_image.h>
#include "engine_module.h"

FE_NATIVE_FUNCTION(game_engine_load_image)
{
    FeriteString *path = NULL;
    double convert = 0;
    ferite_get_parameters(params, 2, &path, &convert);
    SDL_Surface *surface = IMG_Load(path->data);
    if (surface == NULL)
        return result_null_object(script);
    // Without a display surface there is no format to convert to, so the decoded one stays.
    // NaN compares unequal to 0 and so asks for the conversion.
    if (convert != 0 && screen != NULL) {
        SDL_Surface *converted = SDL_ConvertSurface(surface, screen->format, 0);
        SDL_FreeSurface(surface);
        surface = converted;
    }
    // A failed conversion still gives an object, an empty one.
    return engine_handle_object(script, engine_class_at(script, script->mainns, "Engine.Image"), surface,
                                engine_free_surface);
}

FE_NATIVE_FUNCTION(game_engine_draw_image)
{
    FeriteObject *image = NULL;
    double screen_x = 0, screen_y = 0, image_x = 0, image_y = 0, image_w = 0, image_h = 0;
    ferite_get_parameters(params, 7, &image, &screen_x, &screen_y, &image_x, &image_y, &image_w, &image_h);
    SDL_Surface *surface = engine_image_surface(script, image);
    if (surface == NULL || screen == NULL)
        return result_void(script);
    SDL_Rect source = {number_to_i16(image_x), number_to_i16(image_y), number_to_u16(image_w), number_to_u16(image_h)};
    // A size of 0 means the whole image, not what is left after the offset: the blit's own
    // clipping to the source ends the copy at the image's edge.
    if (source.w == 0)
        source.w = (Uint16)surface->w;
    if (source.h == 0)
        source.h = (Uint16)surface->h;
    SDL_Rect destination = {number_to_i16(screen_x), number_to_i16(screen_y), 0, 0};
    SDL_UpperBlit(surface, &source, screen, &destination);
    return result_void(script);
}
