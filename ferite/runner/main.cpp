// ferite: compiles and runs one script, with the core library (Array, String and
// Number) registered as the game and server programs register it.
//   ferite script.fe [--] [args...]
//   ferite --dump script.fe     prints each function's bytecode instead of running it
// Exit status: the main body's integer return value (0 by default), 1 for a
// compile error, 2 for an uncaught run-time error.
#include <cstdio>
#include <cstring>
#include <vector>
#include <ferite.h>
#include "core.h"

int main(int argc, char **argv)
{
    bool dump = argc >= 3 && std::strcmp(argv[1], "--dump") == 0;
    int at = dump ? 2 : 1;   // the script's path
    if (argc <= at) {
        std::fprintf(stderr, "usage: %s [--dump] script.fe [--] [args...]\n", argv[0]);
        return 1;
    }
    int first = at + 1;
    if (first < argc && std::strcmp(argv[first], "--") == 0) first++;
    std::vector<char *> args(argv + first, argv + argc);
    if (!ferite_init(0, nullptr)) return 1;
    ferite_set_script_argv(static_cast<int>(args.size()), args.data());
    FeriteScript *script = ferite_script_compile(argv[at]);
    int rc = 0;
    char *log;
    if (ferite_has_compile_error(script)) {
        log = ferite_get_error_log(script);
        std::fprintf(stderr, "[ferite: compile]\n%s", log);
        ferite_free(log, __FILE__, __LINE__, script);
        rc = 1;
    } else if (dump) {
        log = ferite_dump_bytecode(script);
        std::fputs(log, stdout);
        ferite_free(log, __FILE__, __LINE__, script);
    } else {
        log = ferite_get_error_log(script);
        if (*log) std::fprintf(stderr, "[ferite: compilation]\n%s", log);
        ferite_free(log, __FILE__, __LINE__, script);
        ferite_reset_errors(script);
        register_core_library(script);
        ferite_script_execute(script);
        std::fflush(stdout);
        if (ferite_has_runtime_error(script)) {
            log = ferite_get_error_log(script);
            std::fprintf(stderr, "[ferite: execution]\n%s", log);
            ferite_free(log, __FILE__, __LINE__, script);
            rc = 2;
        } else {
            rc = script->return_value;
        }
    }
    ferite_script_delete(script);
    ferite_deinit();
    std::fflush(stdout);
    return rc;
}
