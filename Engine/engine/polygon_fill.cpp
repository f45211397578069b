// A row of a filled polygon, as SDL_gfx makes it: where each edge that spans the row meets
// it, in 16.16 fixed point (an edge covers its top row and not its bottom one, but for the
// polygon's lowest row), sorted, and a line between each pair. Of the meeting points left
// of the clip rectangle only how many there are counts, and of those right of it only
// whether the last pair reaches past it; so a row costs its edges and what it shows.
#include <stdint.h>
#include <algorithm>
#include <SDL_gfxPrimitives.h>
#include "polygon_fill.h"

namespace {

struct Edge {
    int top, bottom; // top < bottom
    int64_t x_top, x_bottom;
};

// A meeting point as the pixel a line drawn from it starts at, and ends at.
int64_t starting_pixel(int64_t at)
{
    int64_t after = at + 1;
    return (after >> 16) + ((after & 32768) >> 15);
}

int64_t ending_pixel(int64_t at)
{
    int64_t before = at - 1;
    return (before >> 16) + ((before & 32768) >> 15);
}

} // namespace

void fill_polygon(SDL_Surface *surface, const std::vector<Sint16> &xs, const std::vector<Sint16> &ys, Uint8 r,
                  Uint8 g, Uint8 b, Uint8 a)
{
    const SDL_Rect &clip = surface->clip_rect;
    if (clip.w == 0 || clip.h == 0)
        return;
    const int lowest_row = *std::max_element(ys.begin(), ys.end());
    const int first = std::max<int>(*std::min_element(ys.begin(), ys.end()), clip.y);
    const int last = std::min<int>(lowest_row, clip.y + clip.h - 1);
    std::vector<Edge> edges;
    for (size_t i = 0; i < xs.size(); i++) {
        size_t from = i == 0 ? xs.size() - 1 : i - 1;
        int y1 = ys[from], y2 = ys[i];
        if (y1 == y2)
            continue;
        Edge edge = y1 < y2 ? Edge{y1, y2, xs[from], xs[i]} : Edge{y2, y1, xs[i], xs[from]};
        if (edge.bottom >= first && edge.top <= last)
            edges.push_back(edge);
    }
    const int left = clip.x, right = clip.x + clip.w - 1;
    const int64_t before_left = (int64_t)(left - 1) * 65536, after_right = (int64_t)(right + 2) * 65536;
    std::vector<int64_t> meets;
    for (int y = first; y <= last; y++) {
        meets.clear();
        bool left_open = false;
        for (const Edge &edge : edges) {
            if (!((y >= edge.top && y < edge.bottom) || (y == lowest_row && y > edge.top && y <= edge.bottom)))
                continue;
            int64_t at = ((65536 * (int64_t)(y - edge.top)) / (edge.bottom - edge.top)) * (edge.x_bottom - edge.x_top) +
                         65536 * edge.x_top;
            if (at < before_left)
                left_open = !left_open;
            else if (at <= after_right)
                meets.push_back(at);
        }
        std::sort(meets.begin(), meets.end());
        // Points past an edge of the rectangle stand for the ones left out there.
        if (left_open)
            meets.insert(meets.begin(), before_left - 65536);
        if (meets.size() % 2 != 0)
            meets.push_back(after_right + 65536);
        for (size_t i = 0; i < meets.size(); i += 2) {
            int64_t from = starting_pixel(meets[i]), to = ending_pixel(meets[i + 1]);
            // SDL_gfx draws a line whose ends crossed from its last pixel back to its first.
            int64_t low = std::max<int64_t>(std::min(from, to), left), high = std::min<int64_t>(std::max(from, to), right);
            if (low <= high)
                hlineRGBA(surface, (Sint16)low, (Sint16)high, (Sint16)y, r, g, b, a);
        }
    }
}
