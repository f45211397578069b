// The game program: brings up SDL, ENet and the audio device, runs finalgame.fe with every
// native module registered, reports its errors and shuts the libraries down again.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <enet/enet.h>
#include <ferite.h>
#include "host.h"

int main(int argc, char *argv[])
{
    SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
    SDL_EnableUNICODE(1);
    start_enet();
    if (Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) != 0) {
        printf("Unable to open audio!\n");
        // The script may write to the same stream by other means; keep this line first.
        fflush(stdout);
    }
    srand((unsigned int)time(NULL));
    if (ferite_init(0, NULL)) {
        ferite_set_script_argv(argc, argv);
        // Deleting the script releases the handles its objects still hold (surfaces, ENet
        // hosts), so it comes before the libraries below are shut down.
        run_host_script("finalgame.fe");
        ferite_deinit();
    }
    enet_deinitialize();
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
