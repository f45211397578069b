// The console: a session of lines in one script (ferite_script_run_line), read from the
// terminal with libedit's line editing and history, or given with `ferite -e`.
//
// libedit rather than GNU readline: it is BSD-licensed, so the runner stays under the
// project's zlib licence when it is linked in, and it is in Debian (libedit2).
#include "console.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <editline/readline.h>
#include <ferite.h>
#include "core.h"

namespace {

// The script of a session: Console and the core library are there from the start, as a
// script that uses "console" has them under a program.
class Session {
public:
    explicit Session(const std::vector<char *> &args)
    {
        ferite_init(0, nullptr);
        ferite_set_script_argv(static_cast<int>(args.size()), const_cast<char **>(args.data()));
        script_ = ferite_compile_string("uses \"console\";", "console");
        register_core_library(script_);
        ferite_script_execute(script_);
    }
    ~Session()
    {
        ferite_script_delete(script_);
        ferite_deinit();
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    FeriteScript *script() const { return script_; }

    // Runs a line: its value on standard output, its warnings and errors on standard
    // error. The status of ferite_script_run_line.
    int run(const std::string &line, const char *name)
    {
        char *shown = nullptr;
        int status = ferite_script_run_line(script_, line.c_str(), name, &shown);
        std::fflush(stdout);
        char *log = ferite_get_error_log(script_);
        std::fputs(log, stderr);
        ferite_free(log, __FILE__, __LINE__, script_);
        ferite_reset_errors(script_);
        if (shown) {
            std::printf("%s\n", shown);
            ferite_free(shown, __FILE__, __LINE__, script_);
        }
        std::fflush(stdout);
        return status;
    }

private:
    FeriteScript *script_;
};

// Whether the text stops inside a string, a comment or an open bracket, so that the
// console reads another line before running it.
bool unfinished(const std::string &text)
{
    int depth = 0, comments = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (quote) {
            if (c == '\\' && (quote == '"' || next == '\'')) i++;
            else if (c == quote) quote = 0;
        } else if (comments) {
            // Block comments nest.
            if (c == '/' && next == '*') comments++, i++;
            else if (c == '*' && next == '/') comments--, i++;
        } else if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') i++;
        } else if (c == '/' && next == '*') {
            comments = 1;
            i++;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if (c == ')' || c == ']' || c == '}') {
            depth--;
        }
    }
    return quote || comments || depth > 0;
}

bool blank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

FeriteScript *volatile g_running = nullptr;   // the session whose line runs now
volatile sig_atomic_t g_interrupted = 0;

// Ctrl-C: while a line runs, it stops at its next safe point (a second one ends the
// console); at the prompt, libedit's read returns and the typed line is dropped.
void on_interrupt(int)
{
    FeriteScript *running = g_running;
    if (running && g_interrupted) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    g_interrupted = 1;
    if (running) ferite_script_stop(running);
}

std::string history_file()
{
    const char *home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.ferite_history" : std::string();
}

}  // namespace

int run_console_lines(const std::vector<const char *> &lines, const std::vector<char *> &args)
{
    Session session(args);
    for (const char *line : lines) {
        int status = session.run(line, "-e");
        if (status != 0) return status;
    }
    return 0;
}

int run_interactive_console(void)
{
    Session session({});
    std::printf("ferite %s console: a declaration or a statement a line, Ctrl-D to leave\n", RUNTIME_VERSION);
    std::string history = history_file();
    using_history();
    stifle_history(1000);
    if (!history.empty()) read_history(history.c_str());

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;   // no SA_RESTART: the prompt's read must return
    sigaction(SIGINT, &action, nullptr);

    std::string text, last;
    for (;;) {
        g_interrupted = 0;
        char *got = readline(text.empty() ? "> " : "... ");
        if (!got) {
            if (!g_interrupted) break;
            std::printf("\n");
            text.clear();
            continue;
        }
        text += got;
        std::free(got);
        if (unfinished(text)) {
            text += "\n";
            continue;
        }
        if (!blank(text)) {
            // A line recalled and run again is kept once.
            if (text != last) add_history(text.c_str());
            last = text;
            g_running = session.script();
            // A Ctrl-C between the prompt and here stops the line as soon as it starts.
            if (g_interrupted) ferite_script_stop(session.script());
            session.run(text, "console");
            g_running = nullptr;
            if (g_interrupted) std::fprintf(stderr, "\nstopped\n");
        }
        text.clear();
    }
    std::printf("\n");
    if (!history.empty()) write_history(history.c_str());
    return 0;
}
