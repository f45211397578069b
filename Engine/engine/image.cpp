// Images: the Engine.Image class, a script object holding an SDL surface, with its methods
// and its two per-object variables for the script's own use; Engine.loadImage, which makes
// one from a file, and Engine.drawImage, which copies a rectangle of one onto the screen.
//
// An image with an alpha channel keeps the pixel format it was loaded or made in, which
// getColor and setTransparentColor speak, and is drawn from a copy in the display's format
// with alpha, run-length encoded: SDL blends a surface left in a PNG's byte order on its
// generic loop, six to ten times as slowly. Nothing changes the copy once made, so its
// encoding stays; it is made at the first draw, and again when the display's format is no
// longer the one it was made for.
#include <math.h>
#include <new>
#include <SDL_image.h>
#include <SDL_rotozoom.h>
#include "load_errors.h"
#include "natives.h"
#include "screen.h"

namespace {

struct Picture {
    SDL_Surface *surface;
    // The copy drawImage draws from, and the display's format it is in.
    SDL_Surface *drawn;
    Uint32 drawn_masks[3];
    Uint8 drawn_depth;
};

void free_picture(void *handle)
{
    Picture *picture = (Picture *)handle;
    SDL_FreeSurface(picture->drawn);
    SDL_FreeSurface(picture->surface);
    delete picture;
}

const HandleKind image_kind = {"Engine.Image", free_picture};

Picture *picture_of(const FeriteObject *object)
{
    return (Picture *)handle_of(object, image_kind);
}

// The surface of an image, NULL for anything else and for an empty or unloaded image.
SDL_Surface *surface_of(const FeriteObject *object)
{
    Picture *picture = picture_of(object);
    return picture != NULL ? picture->surface : NULL;
}

// A new image of klass holding the surface; an empty one when there is no surface.
FeriteVariable *image_object(FeriteScript *script, FeriteClass *klass, SDL_Surface *surface)
{
    Picture *picture = surface != NULL ? new (std::nothrow) Picture{surface, NULL, {0, 0, 0}, 0} : NULL;
    if (picture == NULL)
        SDL_FreeSurface(surface);
    return handle_object(script, klass, image_kind, picture);
}

// Whether the object is an image, of Engine.Image or a class a script derived from it.
bool is_image(const FeriteObject *object)
{
    for (const FeriteClass *klass = object->klass; klass != NULL; klass = klass->parent)
        if (klass->odata == &image_kind)
            return true;
    return false;
}

bool has_alpha_channel(const SDL_Surface *surface)
{
    return surface->format->Amask != 0 && (surface->flags & SDL_SRCALPHA) != 0;
}

/*
 * The surface in the display's format with alpha. A blit of a surface with an alpha channel
 * passes over its colour key, but SDL's conversion would make the key's pixels clear; so the
 * key is taken off for the conversion.
 */
SDL_Surface *converted_with_alpha(SDL_Surface *surface)
{
    Uint32 keyed = surface->flags & SDL_SRCCOLORKEY, encoded = surface->flags & SDL_RLEACCELOK;
    Uint32 key = surface->format->colorkey;
    if (keyed)
        SDL_SetColorKey(surface, 0, 0);
    SDL_Surface *converted = SDL_DisplayFormatAlpha(surface);
    if (keyed)
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY | (encoded ? SDL_RLEACCEL : 0), key);
    return converted;
}

// What drawImage copies from: the surface itself, or for one with alpha its copy in the
// display's format, made when there is none for the display as it is now.
SDL_Surface *drawing_surface(Picture *picture)
{
    if (!has_alpha_channel(picture->surface))
        return picture->surface;
    const SDL_PixelFormat *display = screen->format;
    if (picture->drawn == NULL || picture->drawn_depth != display->BitsPerPixel ||
        picture->drawn_masks[0] != display->Rmask || picture->drawn_masks[1] != display->Gmask ||
        picture->drawn_masks[2] != display->Bmask) {
        SDL_FreeSurface(picture->drawn);
        picture->drawn = converted_with_alpha(picture->surface);
        if (picture->drawn == NULL)
            return picture->surface;
        SDL_SetAlpha(picture->drawn, SDL_SRCALPHA | SDL_RLEACCEL, SDL_ALPHA_OPAQUE);
        picture->drawn_depth = display->BitsPerPixel;
        picture->drawn_masks[0] = display->Rmask;
        picture->drawn_masks[1] = display->Gmask;
        picture->drawn_masks[2] = display->Bmask;
    }
    return picture->drawn;
}

/* Turns an 8-bit surface half round in place: its bytes in the reverse order, row by row. */
void turn_half_round(SDL_Surface *surface)
{
    Uint8 *pixels = (Uint8 *)surface->pixels;
    for (int top = 0, bottom = surface->h - 1; top <= bottom; top++, bottom--) {
        Uint8 *a = pixels + top * surface->pitch, *b = pixels + bottom * surface->pitch + surface->w - 1;
        // The middle row of an odd height meets itself half way.
        Uint8 *end = top == bottom ? a + surface->w / 2 : a + surface->w;
        for (; a < end; a++, b--) {
            Uint8 kept = *a;
            *a = *b;
            *b = kept;
        }
    }
}

/*
 * SDL_gfx's rotozoom, one zoom for both axes. A negative zoom mirrors both axes, which is
 * a turn by 180 degrees; SDL_gfx's 8-bit zoom crashes on it, so an 8-bit image is zoomed
 * by the positive factor and turned here. Other depths SDL_gfx mirrors itself.
 */
SDL_Surface *rotozoom(SDL_Surface *surface, double angle, double zoom, int smooth)
{
    if (zoom >= 0 || surface->format->BitsPerPixel != 8)
        return rotozoomSurfaceXY(surface, angle, zoom, zoom, smooth);
    SDL_Surface *zoomed = rotozoomSurfaceXY(surface, angle, -zoom, -zoom, smooth);
    if (zoomed != NULL && SDL_LockSurface(zoomed) == 0) {
        turn_half_round(zoomed);
        SDL_UnlockSurface(zoomed);
    }
    return zoomed;
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_load_image)
{
    FeriteString *path = NULL;
    double convert = 0;
    ferite_get_parameters(params, 2, &path, &convert);
    begin_load();
    SDL_Surface *surface = IMG_Load(path->data);
    if (surface == NULL) {
        report_load_failure("image", path->data);
        return result_null_object(script);
    }
    // Without a display surface there is no format to convert to, so the decoded one stays.
    // NaN compares unequal to 0 and so asks for the conversion.
    if (convert != 0 && screen != NULL) {
        SDL_Surface *converted = SDL_ConvertSurface(surface, screen->format, 0);
        SDL_FreeSurface(surface);
        surface = converted;
    }
    // A failed conversion still gives an object, an empty one.
    return image_object(script, handle_class(script, image_kind), surface);
}

FE_NATIVE_FUNCTION(game_engine_draw_image)
{
    FeriteObject *image = NULL;
    double screen_x = 0, screen_y = 0, image_x = 0, image_y = 0, image_w = 0, image_h = 0;
    ferite_get_parameters(params, 7, &image, &screen_x, &screen_y, &image_x, &image_y, &image_w, &image_h);
    // Another kind of object would draw nothing without a word: a font passed for an
    // image, say. A null image, and an image without a surface, draw nothing.
    if (image != NULL && !is_image(image)) {
        ferite_error(script, 0, "Engine.drawImage takes an Engine.Image, not an object of class %s", image->klass->name);
        return result_void(script);
    }
    Picture *picture = picture_of(image);
    if (picture == NULL || screen == NULL)
        return result_void(script);
    SDL_Surface *surface = drawing_surface(picture);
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

FE_NATIVE_FUNCTION(game_engine_image_unload)
{
    release_handle(FE_CONTAINER_TO_OBJECT, image_kind);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_image_width)
{
    SDL_Surface *surface = surface_of(FE_CONTAINER_TO_OBJECT);
    return native_result(
        ferite_create_number_long_variable(script, "width", surface != NULL ? surface->w : 0, FE_ALLOC));
}

FE_NATIVE_FUNCTION(game_engine_image_height)
{
    SDL_Surface *surface = surface_of(FE_CONTAINER_TO_OBJECT);
    return native_result(
        ferite_create_number_long_variable(script, "height", surface != NULL ? surface->h : 0, FE_ALLOC));
}

FE_NATIVE_FUNCTION(game_engine_image_rotate)
{
    double angle = 0, zoom = 0, smooth = 0;
    ferite_get_parameters(params, 3, &angle, &zoom, &smooth);
    SDL_Surface *surface = surface_of(FE_CONTAINER_TO_OBJECT);
    // No angle or zoom means anything for an infinity or NaN; SDL_gfx makes garbage of them.
    if (surface == NULL || !isfinite(angle) || !isfinite(zoom))
        return result_null_object(script);
    SDL_Surface *rotated = rotozoom(surface, angle, zoom, number_to_i32(smooth));
    if (rotated == NULL)
        return result_null_object(script);
    return image_object(script, FE_CONTAINER_TO_OBJECT->klass, rotated);
}

FE_NATIVE_FUNCTION(game_engine_image_get_color)
{
    double r = 0, g = 0, b = 0;
    ferite_get_parameters(params, 3, &r, &g, &b);
    SDL_Surface *surface = surface_of(FE_CONTAINER_TO_OBJECT);
    if (surface == NULL)
        return result_int(script, 0);
    // The mapped pixel is handed on bit for bit; an opaque alpha makes it negative.
    return result_int(script, (int32_t)SDL_MapRGB(surface->format, number_to_u8(r), number_to_u8(g), number_to_u8(b)));
}

FE_NATIVE_FUNCTION(game_engine_image_set_transparent_color)
{
    double color = 0;
    ferite_get_parameters(params, 1, &color);
    SDL_Surface *surface = surface_of(FE_CONTAINER_TO_OBJECT);
    if (surface != NULL)
        SDL_SetColorKey(surface, SDL_SRCCOLORKEY | SDL_RLEACCEL, number_to_u32(color));
    return result_void(script);
}

extern "C" void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"loadImage", game_engine_load_image, "sn"},
        {"drawImage", game_engine_draw_image, "onnnnnn"},
    };
    static const NativeMethod methods[] = {
        {"unload", game_engine_image_unload, ""},
        {"width", game_engine_image_width, ""},
        {"height", game_engine_image_height, ""},
        {"rotate", game_engine_image_rotate, "nnn"},
        {"getColor", game_engine_image_get_color, "nnn"},
        {"setTransparentColor", game_engine_image_set_transparent_color, "n"},
    };
    register_functions(script, engine_namespace, functions);
    FeriteClass *image = register_handle_class(script, engine_namespace, "Image", image_kind, methods);
    // A script that took the name first keeps its own item; nothing is added to it.
    if (image == NULL)
        return;
    FeriteVariable *path = ferite_create_string_variable_from_ptr(script, "path", "", 0, FE_CHARSET_DEFAULT, FE_ALLOC);
    if (path != NULL)
        ferite_register_class_variable(script, image, "path", path, 0);
    FeriteVariable *references = ferite_create_number_long_variable(script, "references", 0, FE_ALLOC);
    if (references != NULL)
        ferite_register_class_variable(script, image, "references", references, 0);
}
