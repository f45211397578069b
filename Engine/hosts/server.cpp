// The server program: brings up SDL video and ENet, runs finalserver.fe with every native
// module registered, reports its errors and shuts the libraries down again. It opens no audio,
// never seeds the random generator and hands the script no arguments, unless it was given
// the game's folder. Run by Agones, it also tells Agones how the script's server fares
// (agones.cpp); given METRICS_PORT, it serves its metrics and health
// there (metrics.cpp).
#include <stdlib.h>
#include <SDL.h>
#include <enet/enet.h>
#include <ferite.h>
#include "agones.h"
#include "host.h"
#include "log.h"
#include "metrics.h"

int main(int argc, char *argv[])
{
    send_lines_at_once();
    HostCommand command;
    int status = read_command_line(HOST_SERVER, argc, argv, &command);
    if (status >= 0)
        return status;
    start_server_log();
    catch_stop_signals(HOST_SERVER);
    SDL_Init(0);
    start_video(HOST_SERVER);
    SDL_EnableUNICODE(1);
    start_enet();
    // The engine does not start with a setting it cannot read, and says why.
    status = EXIT_FAILURE;
    if (ferite_init(0, NULL)) {
        ferite_set_script_argv(command.script_argc, command.script_argv);
        agones_start();
        metrics_start();
        // Deleting the script releases the handles its objects still hold (surfaces, ENet
        // hosts), so it comes before the libraries below are shut down.
        status = run_host_script(HOST_SERVER, command);
        metrics_finish();
        agones_finish();
        ferite_deinit();
    }
    enet_deinitialize();
    SDL_Quit();
    finish_server_log();
    return status;
}
