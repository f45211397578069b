// The game program: brings up SDL, ENet and the audio device, runs finalgame.fe with every
// native module registered, reports its errors and shuts the libraries down again.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <enet/enet.h>
#include <ferite.h>
#include "engine.h"
#include "host.h"

int main(int argc, char *argv[])
{
    send_lines_at_once();
    HostCommand command;
    int status = read_command_line(HOST_GAME, argc, argv, &command);
    if (status >= 0)
        return status;
    catch_stop_signals(HOST_GAME);
    SDL_Init(0);
    if (!start_video(HOST_GAME))
        game_engine_forbid_video();
    SDL_EnableUNICODE(1);
    start_enet();
    if (!open_audio())
        printf("Unable to open audio!\n");
    srand((unsigned int)time(NULL));
    // The engine does not start with a setting it cannot read, and says why.
    status = EXIT_FAILURE;
    if (ferite_init(0, NULL)) {
        ferite_set_script_argv(command.script_argc, command.script_argv);
        // Deleting the script releases the handles its objects still hold (surfaces, ENet
        // hosts), so it comes before the libraries below are shut down.
        status = run_host_script(HOST_GAME, command);
        ferite_deinit();
    }
    enet_deinitialize();
    Mix_CloseAudio();
    SDL_Quit();
    return status;
}
