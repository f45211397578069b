// fill_polygon against SDL_gfx's own filledPolygonRGBA: random polygons, partly off the
// surface or not, in random colours with alpha, into surfaces with random clip rectangles,
// must leave the same bytes. The corners stay within 8000 of the origin, where SDL_gfx's
// 32-bit sums do not overflow.
#include <stdio.h>
#include <string.h>
#include <random>
#include <vector>
#include <SDL.h>
#include <SDL_gfxPrimitives.h>
#include "polygon_fill.h"

int main()
{
    std::mt19937 random(2027);
    auto within = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    SDL_Surface *theirs = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface *ours = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (theirs == NULL || ours == NULL) {
        fprintf(stderr, "no surfaces: %s\n", SDL_GetError());
        return 1;
    }
    int failures = 0;
    for (int round = 0; round < 3000 && failures < 5; round++) {
        // Some polygons near the surface, some reaching far beyond it.
        int reach = round % 3 == 0 ? 8000 : round % 3 == 1 ? 400 : 120;
        std::vector<Sint16> xs, ys;
        for (int i = within(3, 40); i > 0; i--) {
            xs.push_back((Sint16)within(160 - reach, 160 + reach));
            ys.push_back((Sint16)within(120 - reach, 120 + reach));
        }
        Uint8 r = (Uint8)within(0, 255), g = (Uint8)within(0, 255), b = (Uint8)within(0, 255);
        Uint8 a = round % 2 == 0 ? 255 : (Uint8)within(0, 255);
        SDL_Rect clip = {(Sint16)within(0, 100), (Sint16)within(0, 80), (Uint16)within(1, 220), (Uint16)within(1, 160)};
        if (round % 4 == 0)
            clip = {0, 0, 320, 240};
        for (SDL_Surface *surface : {theirs, ours}) {
            SDL_SetClipRect(surface, NULL);
            SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 40, 90, 140));
            SDL_SetClipRect(surface, &clip);
        }
        filledPolygonRGBA(theirs, xs.data(), ys.data(), (int)xs.size(), r, g, b, a);
        fill_polygon(ours, xs, ys, r, g, b, a);
        if (memcmp(theirs->pixels, ours->pixels, (size_t)theirs->pitch * theirs->h) != 0) {
            fprintf(stderr, "FAIL: round %d, %zu corners within %d, alpha %d: the pixels differ\n", round, xs.size(),
                    reach, a);
            failures++;
        }
    }
    SDL_FreeSurface(theirs);
    SDL_FreeSurface(ours);
    if (failures == 0)
        printf("3000 polygons filled as SDL_gfx fills them\n");
    return failures == 0 ? 0 : 1;
}
