// What a loader says when a file does not load: one line on standard error naming the file
// and the library's reason, kept for Engine.lastLoadError. The load still gives its usual
// null result, so the script goes on; the line says at once what the null will mean later.
#include <stdio.h>
#include <string>
#include <SDL.h>
#include "load_errors.h"
#include "natives.h"

namespace {

std::string last_failure;

// Names and reasons printed on one line: control bytes (a newline in a file name) as \xNN.
void append_printable(std::string &line, const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c != '\0'; c++) {
        if (*c < 0x20 || *c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", *c);
            line += escaped;
        } else {
            line += (char)*c;
        }
    }
}

} // namespace

void forget_load_failure(void)
{
    last_failure.clear();
}

void begin_load()
{
    SDL_ClearError();
}

void report_load_failure(const char *what, const char *file)
{
    const char *reason = SDL_GetError();
    std::string line = "cannot load ";
    line += what;
    line += " \"";
    append_printable(line, file);
    line += "\": ";
    append_printable(line, reason != NULL && *reason != '\0' ? reason : "no reason given");
    fprintf(stderr, "%s\n", line.c_str());
    last_failure = line;
}

FE_NATIVE_FUNCTION(game_engine_last_load_error)
{
    return native_result(ferite_create_string_variable_from_ptr(script, RESULT_STRING, last_failure.data(),
                                                               last_failure.size(), FE_CHARSET_DEFAULT, FE_ALLOC));
}

void game_engine_load_errors_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"lastLoadError", game_engine_last_load_error, ""},
    };
    register_functions(script, engine_namespace, functions);
}
