// The script run both programs make.
#include <signal.h>
#include <stdio.h>
#include "engine.h"
#include "host.h"

// Prints the engine's error log under its header line and hands the text back to the engine.
static void report_script_errors(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    fprintf(stderr, "%s\n%s", header, log != NULL ? log : "");
    if (log != NULL)
        ffree(log);
}

// After a run a signal ended: the peers are told before the script and its hosts go.
static void take_leave(HostProgram program, int signal_number)
{
    int told = network_disconnect_everyone();
    const char *name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    if (program == HOST_SERVER)
        fprintf(stderr, "server: stopped on %s, %d peer%s disconnected\n", name, told, told == 1 ? "" : "s");
    else
        fprintf(stderr, "game: stopped on %s, since the script had not ended a second after its quit event; "
                        "%d peer%s disconnected\n", name, told, told == 1 ? "" : "s");
}

int run_host_script(HostProgram program, const char *filename)
{
    FeriteScript *script = ferite_script_compile(filename);
    if (script == NULL)
        return EXIT_COMPILE_ERROR;
    int status = 0;
    if (ferite_has_compile_error(script)) {
        report_script_errors(script, "[ferite: compile]");
        status = EXIT_COMPILE_ERROR;
    } else {
        register_modules(script);
        stoppable_run(script);
        ferite_script_execute(script);
        stoppable_run(NULL);
        if (run_stopped_by() != 0) {
            take_leave(program, run_stopped_by());
        } else if (ferite_has_runtime_error(script)) {
            report_script_errors(script, "[ferite: execution]");
            status = EXIT_RUN_TIME_ERROR;
        }
    }
    ferite_script_delete(script);
    return status;
}
