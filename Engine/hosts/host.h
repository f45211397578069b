/*
 * host.h - what the game and server programs share: their command line, their output, the
 * video driver they start SDL with, bringing up ENet (and the game's audio), how they end
 * on TERM and INT, and running their script with every module registered, again on every
 * save under --watch, with the game's error screen between runs.
 */
#ifndef GAME_HOST_H
#define GAME_HOST_H

#include <stdio.h>
#include <string>
#include <ferite.h>

/* The two programs. */
enum HostProgram { HOST_GAME, HOST_SERVER };

/* Exit statuses, as the ferite runner gives them. */
enum { EXIT_COMPILE_ERROR = 1, EXIT_RUN_TIME_ERROR = 2 };

/* The program's name as it speaks: "game" or "server". */
const char *program_name(HostProgram program);
/* The script it runs: "finalgame.fe" or "finalserver.fe". */
const char *script_file(HostProgram program);

/* What the command line asks of the program. */
struct HostCommand {
    bool watch;          /* --watch: run the script again whenever a .fe file is saved */
    bool error_screen;   /* the game shows a failed script's error in its window */
    int script_argc;     /* what the script gets in argv */
    char **script_argv;
};

/*
 * Reads the program's own options and its game folder, which becomes the working folder.
 * The result is -1 when the program goes on to run its script, else the status it exits
 * with: 0 after --version, or after --help with no script to run, and EXIT_COMPILE_ERROR
 * for a folder it cannot enter.
 */
int read_command_line(HostProgram program, int argc, char **argv, HostCommand *command);

/* The program's usage, as --help prints it. */
void print_usage(HostProgram program, FILE *to);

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

/* Starts SDL's audio and opens the mixer's device; whether it opened. */
bool open_audio(void);

/* Registers every native module into a compiled script: Array, String, Number, then Engine and Network. */
void register_modules(FeriteScript *script);

/*
 * Takes TERM and INT over from the default (and from SDL, which leaves a handler alone
 * that is not the default). The first one ends the script's run: the server's at once
 * (unless TERM finds it holding players and SERVER_GRACE_SECONDS gives it a grace time:
 * it then closes, see stop_signals.cpp), the game's a second after its script got a quit
 * event, if it has not ended by then, with an error saying where the script was. A second
 * one ends the program at once.
 */
void catch_stop_signals(HostProgram program);

/* The script the signals stop, while it runs; NULL afterwards. */
void stoppable_run(FeriteScript *script);
/* The signal that stopped the run, or 0 when it ended by itself. */
int run_stopped_by(void);
/* The first TERM or INT the program got, or 0: the program is to end. */
int stop_signal_came(void);

/*
 * Under --watch: from now on, a .fe file written or moved into the working folder, or a
 * folder in it (hidden ones left out), counts as a save, and stops the run that
 * watch_run names, taking leave of its peers as after a signal. False, after saying why,
 * when the folder cannot be watched.
 */
bool watch_folder(HostProgram program);
/* Before each run: saves count from now on, in the folders made meanwhile too. */
void watch_afresh(void);
/* The run a save stops, while it runs; NULL afterwards. A save since watch_afresh stops it at once. */
void watch_run(FeriteScript *script);
/* Whether a .fe file was saved since watch_afresh; its name, relative to its folder. */
bool saved_since(std::string *name);
/* Waits for a save (true) or for TERM or INT (false). */
bool wait_for_save(void);
/* After a save: waits until nothing has been written in the folder for a moment (a second at most). */
void let_saves_settle(void);

/* How the error screen ended. */
enum ErrorScreenEnd {
    ERROR_SCREEN_LEFT,        /* Escape, the window's close, TERM or INT */
    ERROR_SCREEN_SAVED,       /* under --watch, a save */
    ERROR_SCREEN_UNAVAILABLE  /* no window could show it: nothing was drawn */
};
/* Whether the game can show an error in a window: it has a real display and the user did not turn the screen off. */
bool error_screen_possible(HostProgram program, const HostCommand &command);
/*
 * Shows the error log of a script that did not compile (compiled false: that raised) in
 * the game's window, opening one of 640 x 480 when the script had none, and waits for
 * Escape, the window's close, TERM or INT, or under --watch a save.
 */
ErrorScreenEnd show_error_screen(const std::string &log, bool compiled, bool watching);
/* Seconds the server's run went on closing after TERM; negative when it did not close. */
double run_closed_for(void);

/*
 * Compiles the script file, registers every module only when the compile succeeded (names
 * are bound when the script runs, so that is early enough), runs it to its end, reports a
 * compile or run-time error on standard error, and deletes the script. A run a signal
 * ended takes leave of every peer of the script's network hosts first. The game shows a
 * failed script's error in its window when it can; under --watch, the script starts again
 * after every save, and a failed one waits for the next. The result is the program's exit
 * status: the integer the script's main body returned (0 for anything else, and after a
 * signal), EXIT_COMPILE_ERROR for a script that does not compile or cannot be read, and
 * EXIT_RUN_TIME_ERROR after an uncaught error, or a game script that went on after its
 * quit event.
 */
int run_host_script(HostProgram program, const HostCommand &command);

#endif
