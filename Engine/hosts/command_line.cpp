// The programs' command line: their own options, the game folder, and what the script gets.
//
// The options come first and are the program's only while they are its own; from the
// first other argument on everything is the script's, so a game keeps every option it
// reads itself (the arena's --help among them).
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "host.h"

const char *program_name(HostProgram program)
{
    return program == HOST_GAME ? "game" : "server";
}

const char *script_file(HostProgram program)
{
    return program == HOST_GAME ? "finalgame.fe" : "finalserver.fe";
}

static bool is_folder(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

static bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

static bool holds_script(const char *folder, HostProgram program)
{
    return is_folder(folder) && exists(std::string(folder) + "/" + script_file(program));
}

static bool asks_for_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

static bool error_screen_switched_off(void)
{
    const char *value = getenv("GAME_ERROR_SCREEN");
    return value != NULL && strcmp(value, "0") == 0;
}

int read_command_line(HostProgram program, int argc, char **argv, HostCommand *command)
{
    command->watch = false;
    command->error_screen = program == HOST_GAME && !error_screen_switched_off();
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s %s\n", program_name(program), RUNTIME_VERSION);
        return 0;
    }
    int at = 1;
    for (; at < argc; at++) {
        if (strcmp(argv[at], "--watch") == 0)
            command->watch = true;
        else if (program == HOST_GAME && strcmp(argv[at], "--no-error-screen") == 0)
            command->error_screen = false;
        else
            break;
    }
    bool folder = at < argc && holds_script(argv[at], program);
    if (folder) {
        if (chdir(argv[at]) != 0) {
            fprintf(stderr, "%s: cannot enter %s: %s\n", program_name(program), argv[at], strerror(errno));
            return EXIT_COMPILE_ERROR;
        }
        at++;
    } else if (at < argc && asks_for_help(argv[at]) && !exists(script_file(program))) {
        print_usage(program, stdout);
        return 0;
    }
    // The game's script gets the program's path and its arguments; the server's gets
    // nothing unless it was given a folder, whose game may want its arguments.
    static std::vector<char *> arguments;
    if (program == HOST_GAME || folder) {
        arguments.push_back(argv[0]);
        arguments.insert(arguments.end(), argv + at, argv + argc);
    }
    command->script_argc = (int)arguments.size();
    command->script_argv = arguments.data();
    return -1;
}
