// The programs' messages and the server's log form (log.h).
//
// In the text and json forms, standard output and standard error become streams of
// fopencookie's that gather what is written into lines and write each line as a record
// on the same file descriptor, at once and in one piece: whatever writes through stdio
// (the script's lines, the engine's reports, a library's complaint) comes out in the form
// without knowing of it, in the order it was written.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <nlohmann/json.hpp>
#include "log.h"

namespace {

enum Format { PLAIN, TEXT, JSON };

Format format = PLAIN;
std::string server_name;

const char *level_name(LogLevel level)
{
    switch (level) {
    case LEVEL_WARNING:
        return "warning";
    case LEVEL_ERROR:
        return "error";
    default:
        return "info";
    }
}

// UTC, to the millisecond, as ISO 8601 writes it: no time zone data needed.
std::string timestamp()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    char text[40];
    size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1000000);
    return text;
}

void write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += (size_t)written;
    }
}

// One record: in the text form a line for each line of the message, all with the same
// beginning; in the json form one object.
void write_record(int fd, LogLevel level, const std::string &message)
{
    std::string record;
    if (format == JSON) {
        nlohmann::ordered_json object = {
            {"time", timestamp()}, {"level", level_name(level)}, {"server", server_name}, {"message", message}};
        // A script's line may hold any bytes: those that are no UTF-8 are replaced.
        record = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    } else {
        std::string start = timestamp() + " " + level_name(level) + " " + server_name + " ";
        size_t from = 0;
        for (;;) {
            size_t end = message.find('\n', from);
            record += start + message.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\n";
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
    }
    write_all(fd, record);
}

struct Stream {
    int fd;
    LogLevel level;
    std::string pending;
};

Stream out_stream = {STDOUT_FILENO, LEVEL_INFO, ""};
Stream error_stream = {STDERR_FILENO, LEVEL_ERROR, ""};

ssize_t gather(void *cookie, const char *data, size_t size)
{
    Stream *stream = (Stream *)cookie;
    stream->pending.append(data, size);
    size_t end;
    while ((end = stream->pending.find('\n')) != std::string::npos) {
        write_record(stream->fd, stream->level, stream->pending.substr(0, end));
        stream->pending.erase(0, end + 1);
    }
    return (ssize_t)size;
}

// A stream that gathers lines in place of the standard one; the standard one is left as
// it is if none can be made.
FILE *take_over(FILE *standard, Stream *stream)
{
    cookie_io_functions_t functions = {};
    functions.write = gather;
    FILE *taken = fopencookie(stream, "w", functions);
    if (taken == NULL)
        return standard;
    // The lines are gathered in the stream's own buffer, so stdio keeps none.
    setvbuf(taken, NULL, _IONBF, 0);
    return taken;
}

std::mutex own_messages;

}  // namespace

void start_server_log(void)
{
    const char *chosen = getenv("SERVER_LOG_FORMAT");
    std::string name = chosen != NULL ? chosen : "";
    if (name == "text")
        format = TEXT;
    else if (name == "json")
        format = JSON;
    else if (!name.empty())
        fprintf(stderr, "server: SERVER_LOG_FORMAT is text or json, not '%s'; writing lines as they are\n",
                name.c_str());
    if (format == PLAIN)
        return;
    // Kubernetes names the pod's host after the pod, and Agones the pod after the game server.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    server_name = host;
    stdout = take_over(stdout, &out_stream);
    stderr = take_over(stderr, &error_stream);
}

void finish_server_log(void)
{
    if (format == PLAIN)
        return;
    fflush(stdout);
    fflush(stderr);
    for (Stream *stream : {&out_stream, &error_stream}) {
        if (!stream->pending.empty())
            write_record(stream->fd, stream->level, stream->pending);
        stream->pending.clear();
    }
}

void log_line(LogLevel level, const char *format_string, ...)
{
    va_list arguments;
    va_start(arguments, format_string);
    char *text = NULL;
    int length = vasprintf(&text, format_string, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    std::string message(text, (size_t)length);
    free(text);
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    std::lock_guard<std::mutex> lock(own_messages);
    if (format == PLAIN) {
        // Through stdio, in order with what the script wrote there before.
        fprintf(stderr, "%s\n", message.c_str());
        fflush(stderr);
    } else {
        fflush(stderr);
        write_record(STDERR_FILENO, level, message);
    }
}
