// How the programs end on TERM and INT (kill, Ctrl-C, a container being stopped).
//
// Everything here runs in signal handlers on the script's thread, so it only sets flags
// and arms a timer: the engine stops the script at its next safe point, the game's next
// Engine.nextEvent hands out the quit event, and the program does the rest (taking leave
// of the peers, the usual shutdown) once the run is over.
#include <signal.h>
#include <unistd.h>
#include "engine.h"
#include "host.h"

// Seconds a game's script has to end by itself after its quit event.
enum { GAME_GRACE_SECONDS = 1 };

static HostProgram program;
static FeriteScript *volatile running;
static volatile sig_atomic_t first_signal;
static volatile sig_atomic_t grace_over;
static volatile sig_atomic_t stopped_by;

// The game's script that let its second go by ends with an error saying where it was.
static void stop_running_script(void)
{
    FeriteScript *script = running;
    if (script != NULL && stopped_by == 0) {
        stopped_by = first_signal;
        network_keep_hosts_for_farewell();
        if (grace_over)
            ferite_script_abort(script, "Script still running a second after its quit event");
        else
            ferite_script_stop(script);
    }
}

static void on_stop_signal(int number)
{
    if (first_signal != 0) {
        // The second one: the default action, which ends the program, as soon as this
        // handler returns (the signal is blocked until then).
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    first_signal = number;
    if (program == HOST_SERVER) {
        stop_running_script();
    } else {
        game_engine_post_quit();
        alarm(GAME_GRACE_SECONDS);
    }
}

static void on_grace_over(int)
{
    grace_over = 1;
    stop_running_script();
}

static void take(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    // Interrupted system calls resume, so that no library sees a stray EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGALRM);
    sigaction(number, &action, NULL);
}

void catch_stop_signals(HostProgram which)
{
    program = which;
    take(SIGTERM, on_stop_signal);
    take(SIGINT, on_stop_signal);
    take(SIGALRM, on_grace_over);
}

void stoppable_run(FeriteScript *script)
{
    running = script;
    // A signal that came before the run began still ends it.
    if (script != NULL && first_signal != 0 && (program == HOST_SERVER || grace_over))
        stop_running_script();
}

int run_stopped_by(void)
{
    return stopped_by;
}

int stop_signal_came(void)
{
    return first_signal;
}
