// The video driver the programs start SDL with. Left to itself, SDL 1.2 tries each driver
// it was built with in turn, and after X11 come text-mode ones (aalib, caca) that draw the
// window into the terminal with escape codes; so unless the user chose a driver, the
// programs choose one.
#include <stdio.h>
#include <stdlib.h>
#include <SDL.h>
#include "host.h"

static bool is_set(const char *name)
{
    const char *value = getenv(name);
    return value != NULL && value[0] != '\0';
}

bool start_video(HostProgram program)
{
    bool chosen = is_set("SDL_VIDEODRIVER");
    if (!chosen && is_set("DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    } else if (!chosen && program == HOST_SERVER) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    } else if (!chosen) {
        fprintf(stderr, "game: no display found (DISPLAY is not set), so the game opens no window; "
                        "SDL_VIDEODRIVER chooses a video driver (dummy draws nowhere)\n");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 || chosen)
        return true;
    // The display named cannot be opened. A server needs none; the game's setScreen will
    // fail on X11 again, which is what it should do.
    if (program == HOST_SERVER) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_InitSubSystem(SDL_INIT_VIDEO);
    } else {
        fprintf(stderr, "game: cannot open the display %s (%s), so the game opens no window\n", getenv("DISPLAY"),
                SDL_GetError());
    }
    return true;
}
