// libFuzzer target: runs the input as a script inside a host, as the game program runs
// finalgame.fe: SDL (with its dummy video and audio drivers), ENet and the mixer are up,
// and every native module is registered as the programs register them. Each script runs
// under an instruction budget, in a folder of small files for the loaders to open, and
// the host is put back as it was after each, so that nothing one input opened, played or
// set reaches the next. host_limits.cpp keeps the natives from waiting, from growing
// frames of gigabytes and from reaching beyond this machine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <SDL.h>
#include <SDL_mixer.h>
#include <ferite.h>
#include <unistd.h>
#include "engine.h"
#include "host.h"
#include "screen.h"

namespace {

// As for the engine's own fuzz target: every seed runs to its end within it.
const unsigned long kBudget = 50000;

std::string folder;

void put16(FILE *file, unsigned value)
{
    std::fputc(value & 0xFF, file);
    std::fputc(value >> 8 & 0xFF, file);
}

void put32(FILE *file, unsigned long value)
{
    put16(file, value & 0xFFFF);
    put16(file, value >> 16);
}

// A tenth of a second of a 22050 Hz, 16-bit stereo tone, and the same without its samples.
void write_sounds()
{
    const unsigned long bytes = 2205 * 4;
    FILE *good = std::fopen("sound.wav", "wb"), *broken = std::fopen("broken.wav", "wb");
    for (FILE *file : {good, broken}) {
        if (file == NULL)
            continue;
        std::fputs("RIFF", file);
        put32(file, file == good ? 36 + bytes : 28);
        std::fputs("WAVEfmt ", file);
        put32(file, 16);
        put16(file, 1);
        put16(file, 2);
        put32(file, 22050);
        put32(file, 22050 * 4);
        put16(file, 4);
        put16(file, 16);
        if (file == good) {
            std::fputs("data", file);
            put32(file, bytes);
            for (unsigned long i = 0; i < bytes / 2; i++)
                put16(file, i % 50 < 25 ? 4000 : 0xF060);
        }
        std::fclose(file);
    }
}

void put_be16(FILE *file, unsigned value)
{
    std::fputc(value >> 8 & 0xFF, file);
    std::fputc(value & 0xFF, file);
}

void put_be32(FILE *file, unsigned long value)
{
    put_be16(file, value >> 16 & 0xFFFF);
    put_be16(file, value & 0xFFFF);
}

// The tone's first 100 frames as AIFF: one channel of 16 bits at 22050 Hz.
void write_aiff()
{
    FILE *file = std::fopen("sound.aiff", "wb");
    if (file == NULL)
        return;
    const unsigned long frames = 100;
    std::fputs("FORM", file);
    put_be32(file, 4 + 26 + 16 + frames * 2);
    std::fputs("AIFFCOMM", file);
    put_be32(file, 18);
    put_be16(file, 1);
    put_be32(file, frames);
    put_be16(file, 16);
    // 22050 as an 80-bit float: 2^14 times 1.3458...
    const unsigned char rate[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    std::fwrite(rate, 1, sizeof rate, file);
    std::fputs("SSND", file);
    put_be32(file, 8 + frames * 2);
    put_be32(file, 0);
    put_be32(file, 0);
    for (unsigned long i = 0; i < frames; i++)
        put_be16(file, i % 50 < 25 ? 4000 : 0xF060);
    std::fclose(file);
}

// A 16 x 8 picture in quarters at 32 bits, and one at 8 bits.
void write_images()
{
    SDL_Surface *deep = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface *flat = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 8, 8, 0, 0, 0, 0);
    if (deep == NULL || flat == NULL)
        return;
    SDL_Color colours[4] = {{255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    SDL_SetColors(flat, colours, 0, 4);
    for (int quarter = 0; quarter < 4; quarter++) {
        SDL_Rect rect = {(Sint16)(quarter % 2 * 8), (Sint16)(quarter / 2 * 4), 8, 4};
        const SDL_Color &c = colours[quarter];
        SDL_FillRect(deep, &rect, SDL_MapRGB(deep->format, c.r, c.g, c.b));
        SDL_FillRect(flat, &rect, (Uint32)quarter);
    }
    SDL_SaveBMP(deep, "image.bmp");
    SDL_SaveBMP(flat, "image8.bmp");
    SDL_FreeSurface(deep);
    SDL_FreeSurface(flat);
}

// The names the seed scripts load, for the files written here and the demo's assets.
const char *const aliases[][2] = {
    {"quad.png", "image.bmp"},  {"quad.bmp", "image.bmp"},  {"tiny.bmp", "image.bmp"}, {"sprite.png", "image.bmp"},
    {"good.png", "image.bmp"},  {"quad8.png", "image8.bmp"}, {"quad8.bmp", "image8.bmp"}, {"a.wav", "sound.wav"},
    {"b.wav", "sound.wav"},     {"short.wav", "sound.wav"}, {"good.wav", "sound.wav"},  {"ding.wav", "sound.wav"},
    {"music.wav", "sound.wav"}, {"assets", ARENA_ASSETS},
};
const char *const written[] = {"sound.wav", "broken.wav", "sound.aiff", "image.bmp", "image8.bmp"};

void remove_folder()
{
    for (const auto &alias : aliases)
        unlink((folder + "/" + alias[0]).c_str());
    for (const char *name : written)
        unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

// What a script may leave behind in the host: what the game program lets go between two
// runs, and the screen too. Handles went with the script.
void reset_host()
{
    game_engine_start_afresh();
    if (SDL_GetVideoSurface() != NULL) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    screen = NULL;
    SDL_EnableUNICODE(1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Scripts print; their output would drown libFuzzer's own reports. A script reading
    // the console must see its end, not wait for a user.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "r", stdin))
        return 0;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char name[] = "/tmp/host-fuzz.XXXXXX";
    if (mkdtemp(name) == NULL || chdir(name) != 0)
        return 0;
    folder = name;
    std::atexit(remove_folder);

    SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
    SDL_EnableUNICODE(1);
    start_enet();
    Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096);
    write_sounds();
    write_aiff();
    write_images();
    for (const auto &alias : aliases)
        if (symlink(alias[1], alias[0]) != 0)
            return 0;
    ferite_init(0, nullptr);
    ferite_set_instruction_budget(kBudget);
    // What the test scripts among the seeds take from their command line: ports, a role, a time.
    static char program[] = "game", port[] = "4470", other_port[] = "4471", role[] = "a", millis[] = "1000";
    static char *arguments[] = {program, port, other_port, role, millis};
    ferite_set_script_argv(5, arguments);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The engine takes a C string: a NUL would silently hide the rest of the input.
    if (std::memchr(data, 0, size))
        return -1;
    std::string source(reinterpret_cast<const char *>(data), size);
    FeriteScript *script = ferite_compile_string(source.c_str(), "fuzz.fe");
    if (!script)
        return 0;
    if (!ferite_has_compile_error(script)) {
        ferite_reset_errors(script);
        register_modules(script);
        ferite_script_execute(script);
    }
    // Releases every handle the script's objects still hold, before the host is reset.
    ferite_script_delete(script);
    reset_host();
    return 0;
}
