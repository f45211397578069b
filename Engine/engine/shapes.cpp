// Lines, circles and polygons in a colour with alpha, drawn by SDL_gfx onto the screen.
// Coordinates are clipped to the screen; an alpha of 255 paints over, less blends. SDL_gfx
// cuts lines, and so the edges of outlines, to the screen itself; filled polygons are
// filled on the screen's rows alone and circles all round or away from it are done with
// here, so that what lies off the screen costs next to nothing.
#include <stdint.h>
#include <vector>
#include <SDL_gfxPrimitives.h>
#include "natives.h"
#include "polygon_fill.h"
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

enum Reach { MISSES, COVERS, CROSSES };

/*
 * How a circle of that radius lies over the clip rectangle: away from it, all round it
 * (the rectangle within its ring), or across it. A pixel to spare on each side, as SDL_gfx
 * rounds its rows and columns.
 */
Reach reach(const SDL_Rect &clip, Sint16 x, Sint16 y, Sint16 radius)
{
    int64_t left = clip.x, top = clip.y, right = clip.x + clip.w - 1, bottom = clip.y + clip.h - 1;
    int64_t near_x = x < left ? left : x > right ? right : x, near_y = y < top ? top : y > bottom ? bottom : y;
    int64_t far_x = x - left > right - x ? left : right, far_y = y - top > bottom - y ? top : bottom;
    auto squared = [&](int64_t px, int64_t py) { return (px - x) * (px - x) + (py - y) * (py - y); };
    if (squared(near_x, near_y) > ((int64_t)radius + 1) * (radius + 1))
        return MISSES;
    if (radius >= 2 && squared(far_x, far_y) <= ((int64_t)radius - 1) * (radius - 1))
        return COVERS;
    return CROSSES;
}

using LineDrawer = int (*)(SDL_Surface *, Sint16, Sint16, Sint16, Sint16, Uint8, Uint8, Uint8, Uint8);

FeriteVariable *draw_line(FeriteScript *script, FeriteVariable **params, LineDrawer draw)
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 8, &x1, &y1, &x2, &y2, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    if (screen != NULL)
        draw(screen, number_to_i16(x1), number_to_i16(y1), number_to_i16(x2), number_to_i16(y2), c.r, c.g, c.b, c.a);
    return result_void(script);
}

FeriteVariable *draw_circle(FeriteScript *script, FeriteVariable **params, bool filled)
{
    double x = 0, y = 0, radius = 0, r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 7, &x, &y, &radius, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    Sint16 cx = number_to_i16(x), cy = number_to_i16(y), cr = number_to_i16(radius);
    // SDL_gfx draws nothing for a negative radius and a dot for 0.
    if (screen == NULL || cr < 0)
        return result_void(script);
    const SDL_Rect &clip = screen->clip_rect;
    switch (reach(clip, cx, cy, cr)) {
    case MISSES:
        break;
    case COVERS:
        // Within the ring a filled circle is the whole rectangle, and a ring nothing of it.
        if (filled)
            boxRGBA(screen, clip.x, clip.y, (Sint16)(clip.x + clip.w - 1), (Sint16)(clip.y + clip.h - 1), c.r, c.g,
                    c.b, c.a);
        break;
    case CROSSES:
        (filled ? filledCircleRGBA : circleRGBA)(screen, cx, cy, cr, c.r, c.g, c.b, c.a);
        break;
    }
    return result_void(script);
}

FeriteVariable *draw_polygon(FeriteScript *script, FeriteVariable **params, bool filled)
{
    FeriteUnifiedArray *points = NULL;
    double r = 0, g = 0, b = 0, a = 0;
    ferite_get_parameters(params, 5, &points, &r, &g, &b, &a);
    Colour c = colour_of(r, g, b, a);
    std::vector<Sint16> xs, ys;
    if (screen == NULL || !corners_of(script, points, xs, ys))
        return result_void(script);
    if (filled)
        fill_polygon(screen, xs, ys, c.r, c.g, c.b, c.a);
    else
        polygonRGBA(screen, xs.data(), ys.data(), (int)xs.size(), c.r, c.g, c.b, c.a);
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
    return draw_circle(script, params, false);
}

FE_NATIVE_FUNCTION(game_engine_fill_circle)
{
    return draw_circle(script, params, true);
}

FE_NATIVE_FUNCTION(game_engine_draw_polygon)
{
    return draw_polygon(script, params, false);
}

FE_NATIVE_FUNCTION(game_engine_fill_polygon)
{
    return draw_polygon(script, params, true);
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
