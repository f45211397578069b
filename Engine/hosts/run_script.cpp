// The script run both programs make.
#include <stdio.h>
#include "host.h"
#include "natives.h"

// Prints the engine's error log under its header line and hands the text back to the engine.
static void report_script_errors(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    fprintf(stderr, "%s\n%s", header, log != NULL ? log : "");
    if (log != NULL)
        ffree(log);
}

void run_host_script(const char *filename)
{
    FeriteScript *script = ferite_script_compile(filename);
    if (script == NULL)
        return;
    if (ferite_has_compile_error(script)) {
        report_script_errors(script, "[ferite: compile]");
    } else {
        ferite_array_init(script);
        ferite_string_init(script);
        ferite_number_init(script);
        game_engine_init(script);
        ferite_script_execute(script);
        if (ferite_has_runtime_error(script))
            report_script_errors(script, "[ferite: execution]");
    }
    ferite_script_delete(script);
}
