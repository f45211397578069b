// The Engine.Image class: a script object holding an SDL surface, with its methods and its
// two per-object variables for the script's own use.
#include <SDL_rotozoom.h>
#include "engine_module.h"

namespace {

// The receiver's surface, NULL once unloaded or when the script made the object itself.
SDL_Surface *self_surface(void *container)
{
    return (SDL_Surface *)((FeriteObject *)container)->odata;
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_image_unload)
{
    SDL_FreeSurface(self_surface(__container__));
    FE_CONTAINER_TO_OBJECT->odata = NULL;
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_image_width)
{
    SDL_Surface *surface = self_surface(__container__);
    return native_result(
        ferite_create_number_long_variable(script, "width", surface != NULL ? surface->w : 0, FE_ALLOC));
}

FE_NATIVE_FUNCTION(game_engine_image_height)
{
    SDL_Surface *surface = self_surface(__container__);
    return native_result(
        ferite_create_number_long_variable(script, "height", surface != NULL ? surface->h : 0, FE_ALLOC));
}

FE_NATIVE_FUNCTION(game_engine_image_rotate)
{
    double angle = 0, zoom = 0, smooth = 0;
    ferite_get_parameters(params, 3, &angle, &zoom, &smooth);
    SDL_Surface *surface = self_surface(__container__);
    if (surface == NULL)
        return result_null_object(script);
    SDL_Surface *rotated = rotozoomSurfaceXY(surface, angle, zoom, zoom, number_to_i32(smooth));
    if (rotated == NULL)
        return result_null_object(script);
    // The copy is of the receiver's own class, so a script subclass stays that subclass.
    return engine_handle_object(script, FE_CONTAINER_TO_OBJECT->klass, rotated, engine_free_surface);
}

FE_NATIVE_FUNCTION(game_engine_image_get_color)
{
    double r = 0, g = 0, b = 0;
    ferite_get_parameters(params, 3, &r, &g, &b);
    SDL_Surface *surface = self_surface(__container__);
    if (surface == NULL)
        return result_int(script, 0);
    // The mapped pixel is handed on bit for bit; an opaque alpha makes it negative.
    return result_int(script, (int32_t)SDL_MapRGB(surface->format, number_to_u8(r), number_to_u8(g), number_to_u8(b)));
}

FE_NATIVE_FUNCTION(game_engine_image_set_transparent_color)
{
    double color = 0;
    ferite_get_parameters(params, 1, &color);
    SDL_Surface *surface = self_surface(__container__);
    if (surface != NULL)
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, number_to_u32(color));
    return result_void(script);
}

namespace {

const NativeEntry image_methods[] = {
    {"unload", game_engine_image_unload, ""},
    {"width", game_engine_image_width, ""},
    {"height", game_engine_image_height, ""},
    {"rotate", game_engine_image_rotate, "nnn"},
    {"getColor", game_engine_image_get_color, "nnn"},
    {"setTransparentColor", game_engine_image_set_transparent_color, "n"},
};

const size_t method_count = sizeof image_methods / sizeof image_methods[0];

} // namespace

extern "C" void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    FeriteClass *image = ferite_register_inherited_class(script, engine_namespace, "Image", NULL);
    // A script that took the name first keeps its own item; nothing is added to it.
    if (image == NULL)
        return;

    FeriteFunction *methods[method_count];
    for (size_t i = 0; i < method_count; i++)
        methods[i] = ferite_create_external_function(script, image_methods[i].name, image_methods[i].native,
                                                     image_methods[i].signature);
    for (size_t i = 0; i < method_count; i++) {
        if (methods[i] != NULL)
            ferite_register_class_function(script, image, methods[i], 0);
    }

    FeriteVariable *path = ferite_create_string_variable_from_ptr(script, "path", "", 0, FE_CHARSET_DEFAULT, FE_ALLOC);
    if (path != NULL)
        ferite_register_class_variable(script, image, "path", path, 0);
    FeriteVariable *references = ferite_create_number_long_variable(script, "references", 0, FE_ALLOC);
    if (references != NULL)
        ferite_register_class_variable(script, image, "references", references, 0);
}
