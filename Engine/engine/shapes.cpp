// Lines, circles and polygons in a colour with alpha, drawn by SDL_gfx onto the screen.
// Coordinates are clipped to the screen; an alpha of 255 paints over, less blends.
#include <vector>
#include <SDL_gfxPrimitives.h>
#include "natives.h"
#include "screen.h"

namespace {

struct Colour {
    Uint8 r, g, b, a;
};

Colour colour_of(double r, double g, double b, double a)
{
    return {number_to_u8(r), number_to_u8(g), number_to_u8(b), number_to_u8(a)};
}

/*
 * The corners of a polygon from one array of numbers, x and y in turn. False, and nothing to
 * draw, for fewer than three corners, an odd count or an element that is not a number.
 */
bool corners_of(FeriteScript *script, FeriteUnifiedArray *points, std::vector<Sint16> &xs, std::vector<Sint16> &ys)
{
    if (points->size < 6 || points->size % 2 != 0)
        return false;
    for (int i = 0; i < points->size; i++) {
        FeriteVariable *element = ferite_uarray_get_index(script, points, i);
        double value;
        if (F_VAR_TYPE(element) == F_VAR_LONG)
            value = (double)VAI(element);
        else if (F_VAR_TYPE(element) == F_VAR_DOUBLE)
            value = VAF(element);
        else
            return false;
        (i % 2 == 0 ? xs : ys).push_back(number_to_i16(value));
    }
    return true;
}

using LineDrawer = int (*)(SDL_Surface *, Sint16, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);
using CircleDrawer = int (*)(SDL_Surface *, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);
using PolygonDrawer = int (*)(SDL_Surface *, const Sint16 *, const Sint16 *, int, Uint8, Uint8, Uint8, Uint8);

FeriteVariable *draw_line(FeriteScript *script, FeriteVariable **params, LineDrawer draw)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 8, &x1, &y1, &x2, &y2, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    if (screen != NULL)
        draw(screen, number_to_i16(x1), number_to_i16(y1), number_to_i16(x2), number_to_i16(y2), c.r, c.g, c.b, c.a);
    return result_void(script);
}

FeriteVariable *draw_circle(FeriteScript *script, FeriteVariable **params, CircleDrawer draw)
{
    double x = 0, y = 0, radius = 0, r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 7, &x, &y, &radius, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    // SDL_gfx draws nothing for a negative radius and a dot for 0.
    if (screen != NULL)
        draw(screen, number_to_i16(x), number_to_i16(y), number_to_i16(radius), c.r, c.g, c.b, c.a);
    return result_void(script);
}

FeriteVariable *draw_polygon(FeriteScript *script, FeriteVariable **params, PolygonDrawer draw)
{
    FeriteUnifiedArray *points = NULL;
    double r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 5, &points, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    std::vector<Sint16> xs, ys;
    if (screen != NULL && corners_of(script, points, xs, ys))
        draw(screen, xs.data(), ys.data(), (int)xs.size(), c.r, c.g, c.b, c.a);
    return result_void(script);
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_draw_line)
{
    return draw_line(script, params, lineRGBA);
}

FE_NATIVE_FUNCTION(game_engine_draw_smooth_line)
{
    return draw_line(script, params, aalineRGBA);
}

FE_NATIVE_FUNCTION(game_engine_draw_circle)
{
    return draw_circle(script, params, circleRGBA);
}

FE_NATIVE_FUNCTION(game_engine_fill_circle)
{
    return draw_circle(script, params, filledCircleRGBA);
}

FE_NATIVE_FUNCTION(game_engine_draw_polygon)
{
    return draw_polygon(script, params, polygonRGBA);
}

FE_NATIVE_FUNCTION(game_engine_fill_polygon)
{
    return draw_polygon(script, params, filledPolygonRGBA);
}

void game_engine_shapes_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"drawLine", game_engine_draw_line, "nnnnnnnn"},
        {"drawSmoothLine", game_engine_draw_smooth_line, "nnnnnnnn"},
        {"drawCircle", game_engine_draw_circle, "nnnnnnn"},
        {"fillCircle", game_engine_fill_circle, "nnnnnnn"},
        {"drawPolygon", game_engine_draw_polygon, "annnn"},
        {"fillPolygon", game_engine_fill_polygon, "annnn"},
    };
    register_functions(script, engine_namespace, functions);
}
