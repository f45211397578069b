// ferite: compiles and runs one script, with the core library (Array, String and
// Number) registered as the game and server programs register it; without a script, on
// a terminal, the console (console.cpp). The usage below says the rest.
#include <cstdio>
#include <cstring>
#include <vector>
#include <unistd.h>
#include <ferite.h>
#include "console.h"
#include "core.h"

static const char kUsage[] =
    "usage: ferite [--dump] SCRIPT [--] [ARGS...]\n"
    "       ferite -e CODE [-e CODE]... [--] [ARGS...]\n"
    "       ferite                 (on a terminal: the console)\n"
    "       ferite --help | --version\n"
    "\n"
    "Compiles and runs SCRIPT, with the ARGS as its argv; --dump prints the bytecode of each of\n"
    "its functions instead. -e runs CODE as a line of the console: the lines of one command are\n"
    "one session, and a line that ends with an expression prints its value. Without a script,\n"
    "on a terminal, the console reads a line at a time, with line editing and the history of\n"
    "~/.ferite_history; Ctrl-C stops the line that runs, Ctrl-D leaves.\n"
    "\n"
    "Exit status: the script's integer return value (0 by default; 0 for -e and the console),\n"
    "1 when it does not compile, 2 after an uncaught run-time error, 3 when memory ran out\n"
    "(or the script's strings and arrays would hold more than FERITE_MEMORY_LIMIT, a size\n"
    "such as 96M).\n";

// The arguments after position `first` (a `--` before them is dropped).
static std::vector<char *> script_args(int argc, char **argv, int first)
{
    if (first < argc && std::strcmp(argv[first], "--") == 0) first++;
    return std::vector<char *>(argv + first, argv + argc);
}

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ferite %s\n", RUNTIME_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "-e") == 0) {
        std::vector<const char *> lines;
        int at = 1;
        for (; at + 1 < argc && std::strcmp(argv[at], "-e") == 0; at += 2) lines.push_back(argv[at + 1]);
        return run_console_lines(lines, script_args(argc, argv, at));
    }
    if (argc == 1 && isatty(STDIN_FILENO)) return run_interactive_console();
    bool dump = argc >= 3 && std::strcmp(argv[1], "--dump") == 0;
    int at = dump ? 2 : 1;   // the script's path
    if (argc <= at) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<char *> args = script_args(argc, argv, at + 1);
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
