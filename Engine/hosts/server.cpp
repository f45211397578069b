// The server program: brings up SDL video and ENet, runs finalserver.fe with every native
// module registered, reports its errors and shuts the libraries down again. It opens no audio,
// never seeds the random generator and hands the script no arguments. Run by Agones, it also
// tells Agones how the script's server fares (agones.cpp).
#include <SDL.h>
#include <enet/enet.h>
#include <ferite.h>
#include "agones.h"
#include "host.h"

int main(int argc, char *argv[])
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_EnableUNICODE(1);
    start_enet();
    if (ferite_init(0, NULL)) {
        agones_start();
        // Deleting the script releases the handles its objects still hold (surfaces, ENet
        // hosts), so it comes before the libraries below are shut down.
        run_host_script("finalserver.fe");
        agones_finish();
        ferite_deinit();
    }
    enet_deinitialize();
    SDL_Quit();
    return 0;
}
