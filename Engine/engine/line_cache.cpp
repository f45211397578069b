// The cache of a font's rendered lines: a list from the line drawn last to the one drawn
// longest ago, and the lines by their key.
#include "line_cache.h"

namespace {

// A HUD of a few dozen lines fits many times over; a long line of big text is some 100 000
// pixels.
const size_t MOST_LINES = 128;
const size_t MOST_PIXELS = (size_t)1 << 20;

size_t pixels_of(const SDL_Surface *line)
{
    return (size_t)line->w * (size_t)line->h;
}

} // namespace

LineCache::~LineCache()
{
    for (Line &line : lines)
        SDL_FreeSurface(line.surface);
}

SDL_Surface *LineCache::find(const std::string &key)
{
    auto found = by_key.find(key);
    if (found == by_key.end())
        return NULL;
    lines.splice(lines.begin(), lines, found->second);
    return found->second->surface;
}

void LineCache::keep(const std::string &key, SDL_Surface *line)
{
    if (pixels_of(line) > MOST_PIXELS || by_key.count(key) != 0) {
        SDL_FreeSurface(line);
        return;
    }
    while (!lines.empty() && (lines.size() >= MOST_LINES || pixels + pixels_of(line) > MOST_PIXELS)) {
        Line &oldest = lines.back();
        pixels -= pixels_of(oldest.surface);
        by_key.erase(oldest.key);
        SDL_FreeSurface(oldest.surface);
        lines.pop_back();
    }
    lines.push_front({key, line});
    by_key[key] = lines.begin();
    pixels += pixels_of(line);
}
