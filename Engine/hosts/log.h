/*
 * log.h - the programs' own messages, and the form of the server's log. By default every
 * line goes out as it is written: the script's lines on standard output, the programs'
 * messages on standard error. SERVER_LOG_FORMAT=text gives each line of the server a
 * timestamp, a level and the game server's name; SERVER_LOG_FORMAT=json makes each one a
 * JSON object with those fields, for a log collector.
 */
#ifndef GAME_LOG_H
#define GAME_LOG_H

enum LogLevel { LEVEL_INFO, LEVEL_WARNING, LEVEL_ERROR };

/*
 * Reads SERVER_LOG_FORMAT and, for text or json, takes standard output and standard error
 * over, so that whatever the script and the libraries print comes out in that form: a
 * line on standard output at level info, one on standard error at level error. Before
 * anything is printed.
 */
void start_server_log(void);

/* Writes out a line started and not ended on either stream. */
void finish_server_log(void);

/* One message of the program's own (a trailing newline is dropped; further lines stay in
 * the one message), on standard error. Safe from any thread. */
void log_line(LogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
