/*
 * host.h - what the game and server programs share: their output, the video driver they
 * start SDL with, bringing up ENet, how they end on TERM and INT, and running their script
 * with every module registered.
 */
#ifndef GAME_HOST_H
#define GAME_HOST_H

#include <ferite.h>

/* The two programs. */
enum HostProgram { HOST_GAME, HOST_SERVER };

/* Exit statuses, as the ferite runner gives them. */
enum { EXIT_COMPILE_ERROR = 1, EXIT_RUN_TIME_ERROR = 2 };

/* Makes standard output line-buffered, so that each line reaches a pipe, a file or a
 * container's log when it is printed rather than when the program ends. */
void send_lines_at_once(void);

/*
 * Starts SDL's video, with the driver SDL_VIDEODRIVER names or else one of the program's
 * choosing: X11 alone when DISPLAY names a display, so that a display that cannot be
 * opened does not send SDL on to a text-mode driver that takes over the terminal, and
 * without a display the dummy driver for the server. The game without a display says so
 * on standard error and starts no video: the result is false then, and true otherwise.
 */
bool start_video(HostProgram program);

/* enet_initialize, with ENet's memory zeroed on allocation; its result. */
int start_enet(void);

/* Registers every native module into a compiled script: Array, String, Number, then Engine and Network. */
void register_modules(FeriteScript *script);

/*
 * Takes TERM and INT over from the default (and from SDL, which leaves a handler alone
 * that is not the default). The first one ends the script's run: the server's at once,
 * the game's a second after its script got a quit event, if it has not ended by then. A
 * second one ends the program at once.
 */
void catch_stop_signals(HostProgram program);

/* The script the signals stop, while it runs; NULL afterwards. */
void stoppable_run(FeriteScript *script);
/* The signal that stopped the run, or 0 when it ended by itself. */
int run_stopped_by(void);

/*
 * Compiles the script file, registers every module only when the compile succeeded (names
 * are bound when the script runs, so that is early enough), runs it to its end, reports a
 * compile or run-time error on standard error, and deletes the script. A run a signal
 * ended takes leave of every peer of the script's network hosts first. The result is the
 * program's exit status: 0 after a run that ended (however the script returned, and after
 * a signal), EXIT_COMPILE_ERROR for a script that does not compile or cannot be read, and
 * EXIT_RUN_TIME_ERROR after an uncaught error.
 */
int run_host_script(HostProgram program, const char *filename);

#endif
