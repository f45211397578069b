// Where Engine.loadDefaultFont finds its font: the copy installed with the program (by
// `cmake --install`, the runtime's package and a shipped game's archive, at
// share/ferite-game-runtime/fonts beside the program's bin folder) when there is one, so an
// installed runtime needs no font package; else the font of the machine it was built on.
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include "default_font.h"

const char *default_font_path()
{
    static const std::string path = [] {
        char program[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        if (length > 0) {
            std::string folder(program, static_cast<size_t>(length));
            folder.erase(folder.rfind('/') + 1);
            char installed[PATH_MAX];
            if (realpath((folder + "../share/ferite-game-runtime/fonts/DejaVuSans.ttf").c_str(), installed))
                return std::string(installed);
        }
        return std::string(GAME_DEFAULT_FONT);
    }();
    return path.c_str();
}
