// The script run both programs make: once, or under --watch again after every save, with
// the game's error screen after a failed one.
#include <signal.h>
#include <stdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include "engine.h"
#include "host.h"
#include "log.h"

namespace {

// How one run ended.
struct Run {
    FeriteScript *script;   // NULL when the file could not even be read
    int status;
    bool compiled;
    bool failed;            // a compile or run-time error, reported
    int signal;             // the TERM or INT that ended it, or 0
    std::string log;        // the report of a failed run
};

// Prints the engine's error log under its header line and keeps the text.
std::string report_script_errors(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    std::string text = log != NULL ? log : "";
    log_line(LEVEL_ERROR, "%s\n%s", header, text.c_str());
    if (log != NULL)
        ffree(log);
    return text;
}

// After a run a signal ended: the peers are told before the script and its hosts go.
void take_leave(HostProgram program, int signal_number)
{
    double closed_for = run_closed_for();
    int told = network_disconnect_everyone();
    const char *name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    if (program == HOST_SERVER && closed_for >= 0)
        log_line(LEVEL_INFO, "server: stopped on %s after %.1f s of closing, %d peer%s disconnected", name, closed_for,
                 told, told == 1 ? "" : "s");
    else if (program == HOST_SERVER)
        log_line(LEVEL_INFO, "server: stopped on %s, %d peer%s disconnected", name, told, told == 1 ? "" : "s");
    else
        log_line(LEVEL_INFO, "game: stopped on %s, since the script had not ended a second after its quit event; "
                             "%d peer%s disconnected", name, told, told == 1 ? "" : "s");
}

// A missing script is the engine's compile error; the user may have meant another folder.
void explain_missing_script(HostProgram program)
{
    struct stat status;
    char folder[PATH_MAX];
    if (stat(script_file(program), &status) == 0 || getcwd(folder, sizeof folder) == NULL)
        return;
    fprintf(stderr, "%s: there is no %s in %s (%s --help tells how to choose the game's folder)\n",
            program_name(program), script_file(program), folder, program_name(program));
}

Run run_script(HostProgram program)
{
    Run run = {};
    watch_afresh();
    run.script = ferite_script_compile(script_file(program));
    if (run.script == NULL) {
        run.status = EXIT_COMPILE_ERROR;
        return run;
    }
    if (ferite_has_compile_error(run.script)) {
        run.log = report_script_errors(run.script, "[ferite: compile]");
        run.status = EXIT_COMPILE_ERROR;
        run.failed = true;
        explain_missing_script(program);
        return run;
    }
    run.compiled = true;
    register_modules(run.script);
    stoppable_run(run.script);
    watch_run(run.script);
    ferite_script_execute(run.script);
    watch_run(NULL);
    stoppable_run(NULL);
    run.signal = run_stopped_by();
    if (ferite_has_runtime_error(run.script)) {
        run.log = report_script_errors(run.script, "[ferite: execution]");
        run.status = EXIT_RUN_TIME_ERROR;
        run.failed = true;
    } else if (run.signal == 0) {
        run.status = run.script->return_value;
    }
    if (run.signal != 0)
        take_leave(program, run.signal);
    return run;
}

// After a run the program outlives: whoever its hosts still talk to is told, and what
// the run left in the modules goes, so that the next run starts as the first did.
int end_run_to_go_on(Run &run)
{
    int told = network_disconnect_everyone();
    ferite_script_delete(run.script);
    run.script = NULL;
    game_engine_start_afresh();
    return told;
}

} // namespace

int run_host_script(HostProgram program, const HostCommand &command)
{
    if (command.watch && !watch_folder(program))
        return EXIT_COMPILE_ERROR;
    for (;;) {
        Run run = run_script(program);
        std::string saved;
        bool saved_meanwhile = saved_since(&saved);
        bool again = command.watch && run.signal == 0 && (saved_meanwhile || run.failed);
        bool show = run.signal == 0 && run.failed && !saved_meanwhile && error_screen_possible(program, command);
        if (!again && !show) {
            ferite_script_delete(run.script);
            return run.status;
        }
        int told = end_run_to_go_on(run);
        if (!saved_meanwhile) {
            ErrorScreenEnd shown = show ? show_error_screen(run.log, run.compiled, command.watch)
                                        : ERROR_SCREEN_UNAVAILABLE;
            bool resumed = shown == ERROR_SCREEN_SAVED ||
                           (shown == ERROR_SCREEN_UNAVAILABLE && command.watch && wait_for_save());
            if (!resumed)
                return run.status;
        }
        let_saves_settle();
        saved_since(&saved);
        fprintf(stderr, "%s: %s was saved, so %s starts again", program_name(program), saved.c_str(),
                script_file(program));
        if (told > 0)
            fprintf(stderr, " (%d peer%s disconnected)", told, told == 1 ? "" : "s");
        fputc('\n', stderr);
    }
}
