// How the programs end on TERM and INT (kill, Ctrl-C, a container being stopped).
//
// Everything here runs in signal handlers on the script's thread, so it only sets flags
// and arms a timer: the engine stops the script at its next safe point, the game's next
// Engine.nextEvent hands out the quit event, and the program does the rest (taking leave
// of the peers, the usual shutdown) once the run is over.
//
// A server given SERVER_GRACE_SECONDS that holds players when TERM comes closes instead
// of stopping: it takes nobody new, its script sees Network.closingIn count down (and can
// tell its players), and the run is stopped once the grace time is over or the last
// player has left, whichever comes first.
#include <signal.h>
#include <unistd.h>
#include "activity.h"
#include "engine.h"
#include "host.h"
#include "log.h"
#include "settings.h"

// Seconds a game's script has to end by itself after its quit event.
enum { GAME_GRACE_SECONDS = 1 };
// The longest grace a server takes: an hour is more than any orchestrator waits.
enum { LONGEST_SERVER_GRACE = 3600 };

static HostProgram program;
static int server_grace_seconds;
static FeriteScript *volatile running;
static volatile sig_atomic_t first_signal;
static volatile sig_atomic_t grace_over;
static volatile sig_atomic_t stopped_by;
static std::atomic<int64_t> closing_since{0};

// The game's script that let its second go by ends with an error saying where it was; a
// server's ends as it would at once, its grace time being the players'.
static void stop_running_script(void)
{
    FeriteScript *script = running;
    if (script != NULL && stopped_by == 0) {
        stopped_by = first_signal;
        alarm(0);
        network_begin_closing(0, NULL);
        network_keep_hosts_for_farewell();
        if (grace_over && program == HOST_GAME)
            ferite_script_abort(script, "Script still running a second after its quit event");
        else
            ferite_script_stop(script);
    }
}

// TERM to a server with players, when it has a grace time: the match runs on.
static bool begin_closing(void)
{
    if (first_signal != SIGTERM || server_grace_seconds == 0 || running == NULL ||
        network_activity.players.load() == 0)
        return false;
    closing_since = network_clock_ns();
    network_begin_closing(server_grace_seconds, stop_running_script);
    alarm((unsigned)server_grace_seconds);
    return true;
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
        if (!begin_closing())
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

// The server's grace time from SERVER_GRACE_SECONDS, whole seconds; 0 when unset or wrong.
static int grace_from_environment(void)
{
    long seconds = 0;
    const char *text;
    if (number_setting("SERVER_GRACE_SECONDS", 0, LONGEST_SERVER_GRACE, &seconds, &text) == SETTING_WRONG)
        log_line(LEVEL_WARNING, "server: SERVER_GRACE_SECONDS is not a number of seconds from 0 to %d: '%s'; "
                                "TERM stops the server at once", LONGEST_SERVER_GRACE, text);
    return (int)seconds;
}

void catch_stop_signals(HostProgram which)
{
    program = which;
    if (which == HOST_SERVER)
        server_grace_seconds = grace_from_environment();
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

double run_closed_for(void)
{
    int64_t since = closing_since.load();
    return since == 0 ? -1 : (network_clock_ns() - since) / 1e9;
}
