/*
 * output_rate: plays one second of a constant level (1000) through SDL's audio, opened as
 * the game opens it (22050 Hz, 16-bit, stereo), then silence. Through the disk audio
 * driver the level's run in the output file is as many samples as one second of the
 * game's sound becomes there: the classic SDL 1.2 writes what it is given, sdl12-compat
 * has SDL 2 resample it to a rate of its own.
 */
#include <SDL.h>
#include <stdio.h>

static const Sint16 LEVEL = 1000;
static const int RATE = 22050;
static volatile int frames_left;

static void play(void *unused, Uint8 *stream, int length)
{
    Sint16 *samples = (Sint16 *)stream;
    for (int i = 0; i + 1 < length / 2; i += 2) {
        Sint16 level = frames_left > 0 ? LEVEL : 0;
        samples[i] = samples[i + 1] = level;
        if (frames_left > 0)
            frames_left--;
    }
}

int main(void)
{
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "output_rate: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec wanted = {0};
    wanted.freq = RATE;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 4096;
    wanted.callback = play;
    frames_left = RATE;
    if (SDL_OpenAudio(&wanted, NULL) != 0) {
        fprintf(stderr, "output_rate: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudio(0);
    while (frames_left > 0)
        SDL_Delay(10);
    // Long enough for the device to take in what is left of the level.
    SDL_Delay(500);
    SDL_CloseAudio();
    SDL_Quit();
    return 0;
}
