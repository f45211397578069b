/*
 * console.h - Ferite a line at a time: the runner's interactive console, and the lines of
 * `ferite -e`. The lines of one session are one script: what a line declares, later lines
 * see; a line that ends with an expression shows its value; an error is shown and the
 * session goes on.
 */
#ifndef FERITE_CONSOLE_H
#define FERITE_CONSOLE_H

#include <vector>

/* Runs each line in turn in one session, as `ferite -e` does: the status of the first that
 * fails (1: it does not compile, 2: an uncaught run-time error), or 0 when all ran. The
 * session's argv is args. */
int run_console_lines(const std::vector<const char *> &lines, const std::vector<char *> &args);

/* The interactive console on the terminal: a prompt with line editing, and the history of
 * earlier sessions in ~/.ferite_history. Ctrl-C drops the line being typed or stops the one
 * running; Ctrl-D at the prompt leaves, with status 0. */
int run_interactive_console(void);

#endif
