// libFuzzer target: the input as a file for the sound and the music loader, loaded as
// Engine.loadSound and Engine.playSound load one (checked first, on the loading thread,
// within the time limit). Its first byte picks the file name's extension, which the music
// loader goes by; the rest is the file. Whatever loads is then played through: SDL's disk
// audio driver writes into a pipe that a thread empties, without pausing between buffers,
// so the mixer converts and the music decoders read the whole file in a few milliseconds.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>
#include "audio_file.h"

namespace {

// The music loader's own extensions, the tracker formats it hands to MikMod, and none.
const char *const extensions[] = {"wav", "aiff", "voc", "ogg", "flac", "mp3", "mid", "mod", "xm", "s3m", "it", "bin"};
const size_t EXTENSIONS = sizeof extensions / sizeof *extensions;
// Long enough for the decoders to read any input the fuzzer makes; a tracker file that
// loops for ever is stopped.
const Uint32 MOST_PLAYING_MILLISECONDS = 300;

std::string folder;

template <typename Playing>
void play_out(Playing playing)
{
    Uint32 until = SDL_GetTicks() + MOST_PLAYING_MILLISECONDS;
    while (playing() && SDL_GetTicks() < until)
        SDL_Delay(1);
}

void remove_folder()
{
    for (const char *extension : extensions)
        unlink((folder + "/input." + extension).c_str());
    rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // SDL 2's disk driver, under sdl12-compat, writes only into a regular file or a pipe,
    // and a file would grow with every input.
    int ends[2];
    if (pipe(ends) != 0) {
        std::perror("audio output pipe");
        std::exit(1);
    }
    // libFuzzer's timer interrupts whichever thread it lands on: a drain that ended there
    // would leave SDL's audio thread blocked on a full pipe, holding the audio lock.
    std::thread([reader = ends[0]] {
        char drained[65536];
        for (;;) {
            ssize_t got = read(reader, drained, sizeof drained);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
    }).detach();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", ("/proc/self/fd/" + std::to_string(ends[1])).c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    char name[] = "/tmp/audio-fuzz.XXXXXX";
    if (mkdtemp(name) == NULL)
        return 0;
    folder = name;
    std::atexit(remove_folder);
    // The game's own audio format.
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) != 0)
        std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
    // Before sdl12-compat unloads SDL 2 at exit, which would leave SDL 2's audio thread
    // calling through emptied pointers.
    std::atexit(SDL_Quit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return -1;
    std::string path = folder + "/input." + extensions[data[0] % EXTENSIONS];
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == NULL)
        return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    if (Mix_Chunk *chunk = load_sound(path.c_str())) {
        int channel = Mix_PlayChannel(-1, chunk, 0);
        play_out([channel] { return channel >= 0 && Mix_Playing(channel); });
        Mix_FreeChunk(chunk);
    }
    if (Mix_Music *music = load_music(path.c_str())) {
        Mix_PlayMusic(music, 0);
        play_out([] { return Mix_PlayingMusic() != 0; });
        Mix_FreeMusic(music);
    }
    unlink(path.c_str());
    return 0;
}
