// The clock, sine and cosine, line printing, the working directory and the environment.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <SDL.h>
#include "natives.h"

NATIVE_HOT FE_NATIVE_FUNCTION(game_engine_current_time)
{
    // The tick count is handed on bit for bit: past 2^31 ms it reads negative in the script.
    return result_int(script, (int32_t)SDL_GetTicks());
}

FE_NATIVE_FUNCTION(game_engine_sin)
{
    double radians = 0;
    ferite_get_parameters(params, 1, &radians);
    return result_float(script, sin(radians));
}

FE_NATIVE_FUNCTION(game_engine_cos)
{
    double radians = 0;
    ferite_get_parameters(params, 1, &radians);
    return result_float(script, cos(radians));
}

FE_NATIVE_FUNCTION(game_engine_print_line)
{
    FeriteString *line = NULL;
    ferite_get_parameters(params, 1, &line);
    // Written as a C string: a NUL inside the script string ends the line there.
    printf("%s\n", line->data);
    return result_void(script);
}

/*
 * getcwd is offered one byte less than the buffer holds, and the buffer doubles for as
 * long as the path does not fit. The only script error any native raises is here, with
 * errno as its number, because a script cannot tell an empty result from a failure.
 */
FE_NATIVE_FUNCTION(game_engine_current_working_directory)
{
    size_t length = 128;
    char *buffer = (char *)fmalloc(length);
    bool found = false;
    if (buffer != NULL) {
        for (;;) {
            if (getcwd(buffer, length - 1) != NULL) {
                found = true;
                break;
            }
            if (errno != ERANGE)
                break;
            char *larger = (char *)frealloc(buffer, length * 2);
            if (larger == NULL)
                break;
            buffer = larger;
            length *= 2;
        }
    }

    FeriteVariable *result;
    if (found) {
        result = ferite_create_string_variable_from_ptr(script, "getcwd", buffer, 0, FE_CHARSET_DEFAULT, FE_ALLOC);
    } else {
        int error = errno;
        ferite_set_error(script, error, "%s", strerror(error));
        result = ferite_create_string_variable_from_ptr(script, "", "", 0, FE_CHARSET_DEFAULT, FE_ALLOC);
    }
    if (buffer != NULL)
        ffree(buffer);
    return native_result(result);
}

// The value of an environment variable, or an empty string when it is not set; a name
// holding a NUL byte names none.
FE_NATIVE_FUNCTION(game_engine_environment_variable)
{
    FeriteString *name = NULL;
    ferite_get_parameters(params, 1, &name);
    const char *value = name != NULL && strlen(name->data) == name->length ? getenv(name->data) : NULL;
    return native_result(ferite_create_string_variable_from_ptr(script, RESULT_STRING, value != NULL ? value : "", 0,
                                                                FE_CHARSET_DEFAULT, FE_STATIC));
}

void game_engine_utilities_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"sin", game_engine_sin, "n"},
        {"cos", game_engine_cos, "n"},
        {"printLine", game_engine_print_line, "s"},
        {"currentTime", game_engine_current_time, ""},
        {"currentWorkingDirectory", game_engine_current_working_directory, ""},
        {"environmentVariable", game_engine_environment_variable, "s"},
    };
    register_functions(script, engine_namespace, functions);
}
