/*
 * polygon_fill.h - SDL_gfx's filled polygon on the rows of the clip rectangle alone.
 * SDL_gfx walks every row between the highest and the lowest corner, visible or not, works
 * out each in 32-bit sums that overflow for corners more than 32767 rows or columns apart,
 * and has no way to be told fewer rows; cutting the polygon's corners to the screen instead
 * would move its edges, by a whole row along a shallow one. So the rows are worked out here
 * as SDL_gfx works them out, in 64 bits, and its own horizontal lines draw them.
 */
#ifndef GAME_ENGINE_POLYGON_FILL_H
#define GAME_ENGINE_POLYGON_FILL_H

#include <vector>
#include <SDL.h>

/* The same pixels as filledPolygonRGBA, for at least three corners. */
void fill_polygon(SDL_Surface *surface, const std::vector<Sint16> &xs, const std::vector<Sint16> &ys, Uint8 r,
                  Uint8 g, Uint8 b, Uint8 a);

#endif
