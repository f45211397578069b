/*
 * line_cache.h - the lines of text a font drew last, rendered and converted to the display's
 * format with alpha, run-length encoded, each under its text and colour: a line drawn every
 * frame is rendered once, and costs a blit after that. The lines drawn longest ago make way
 * once a font keeps more than a few screens of them.
 */
#ifndef GAME_ENGINE_LINE_CACHE_H
#define GAME_ENGINE_LINE_CACHE_H

#include <stddef.h>
#include <list>
#include <string>
#include <unordered_map>
#include <SDL.h>

class LineCache {
public:
    LineCache() = default;
    LineCache(const LineCache &) = delete;
    LineCache &operator=(const LineCache &) = delete;
    ~LineCache();

    /* The line kept under key, NULL when there is none; it becomes the one drawn last. */
    SDL_Surface *find(const std::string &key);
    /* Keeps the line under key, the cache owning it from now on (one too large to keep it
     * frees at once). */
    void keep(const std::string &key, SDL_Surface *line);

private:
    struct Line {
        std::string key;
        SDL_Surface *surface;
    };
    std::list<Line> lines; // the one drawn last first
    std::unordered_map<std::string, std::list<Line>::iterator> by_key;
    size_t pixels = 0;
};

#endif
