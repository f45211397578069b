// The metrics endpoint (metrics.h), served by libmicrohttpd on a thread of its own. What it
// reports the script's thread keeps in the network module's activity counters (atomics), so
// a scrape never stops the script, and the script never waits for a scrape.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <microhttpd.h>
#include "activity.h"
#include "log.h"
#include "metrics.h"
#include "settings.h"

namespace {

// A server whose script has not serviced its network for this long is not healthy: two
// and a half of the health calls Agones expects, so that one slow frame is no failure.
const int64_t HEALTHY_WITHIN_NS = 5000000000;

MHD_Daemon *http_server;
int64_t started;

void add(std::string &text, const char *name, const char *type, const char *help, double value)
{
    char line[64];
    snprintf(line, sizeof line, "%.15g", value);
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + line +
            "\n";
}

long resident_bytes()
{
    long pages = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == NULL)
        return 0;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

std::string exposition()
{
    const NetworkActivity &a = network_activity;
    std::string text;
    add(text, "game_server_players", "gauge",
        "Players on the script's servers: connections the script was told of and not yet of their end.",
        (double)a.players.load());
    add(text, "game_server_messages_received_total", "counter",
        "Data messages the script's servers handed to the script.", (double)a.messages_in.load());
    add(text, "game_server_messages_sent_total", "counter", "Data messages the script's servers sent.",
        (double)a.messages_out.load());
    add(text, "game_server_received_bytes_total", "counter", "Bytes of the data messages handed to the script.",
        (double)a.bytes_in.load());
    add(text, "game_server_sent_bytes_total", "counter", "Bytes of the data messages the script sent.",
        (double)a.bytes_out.load());
    text += "# HELP game_server_script_frame_seconds Time the script ran between two services of its servers, "
            "its waits left out.\n# TYPE game_server_script_frame_seconds histogram\n";
    char line[128];
    for (size_t i = 0; i <= NETWORK_FRAME_BUCKETS; i++) {
        char bound[32] = "+Inf";
        if (i < NETWORK_FRAME_BUCKETS)
            snprintf(bound, sizeof bound, "%g", NETWORK_FRAME_BOUNDS[i]);
        snprintf(line, sizeof line, "game_server_script_frame_seconds_bucket{le=\"%s\"} %llu\n", bound,
                 (unsigned long long)a.frames[i].load());
        text += line;
    }
    snprintf(line, sizeof line, "game_server_script_frame_seconds_sum %.15g\ngame_server_script_frame_seconds_count %llu\n",
             a.frame_seconds.load(), (unsigned long long)a.frames[NETWORK_FRAME_BUCKETS].load());
    text += line;
    add(text, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", (double)resident_bytes());
    add(text, "game_server_uptime_seconds", "gauge", "Seconds since the server program started.",
        (network_clock_ns() - started) / 1e9);
    return text;
}

MHD_Result answer(MHD_Connection *connection, unsigned status, const std::string &body, const char *type)
{
    MHD_Response *response =
        MHD_create_response_from_buffer(body.size(), (void *)body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == NULL)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", type);
    MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result serve(void *, MHD_Connection *connection, const char *url, const char *method, const char *,
                 const char *, size_t *, void **)
{
    const char *plain = "text/plain; charset=utf-8";
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0)
        return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only\n", plain);
    if (strcmp(url, "/metrics") == 0)
        return answer(connection, MHD_HTTP_OK, exposition(), "text/plain; version=0.0.4; charset=utf-8");
    if (strcmp(url, "/healthz") == 0) {
        int64_t last = network_activity.last_service.load();
        bool healthy = last != 0 && network_clock_ns() - last < HEALTHY_WITHIN_NS;
        return answer(connection, healthy ? MHD_HTTP_OK : MHD_HTTP_SERVICE_UNAVAILABLE,
                      healthy ? "serving\n" : "the script does not serve the network\n", plain);
    }
    if (strcmp(url, "/readyz") == 0) {
        bool ready = network_activity.servers.load() > 0 && !network_closing();
        return answer(connection, ready ? MHD_HTTP_OK : MHD_HTTP_SERVICE_UNAVAILABLE,
                      ready ? "ready\n" : network_closing() ? "closing\n" : "not listening\n", plain);
    }
    return answer(connection, MHD_HTTP_NOT_FOUND, "/metrics, /healthz or /readyz\n", plain);
}

// The port METRICS_PORT names; 0 where it is unset, -1 where it is no port.
long metrics_port()
{
    long port = 0;
    const char *text;
    SettingFound found = number_setting("METRICS_PORT", 1, 65535, &port, &text);
    if (found == SETTING_WRONG)
        log_line(LEVEL_WARNING, "server: METRICS_PORT is not a port number: '%s'; serving no metrics", text);
    return found == SETTING_WRONG ? -1 : port;
}

// A socket listening on the port on every IPv4 address, as libmicrohttpd would open it,
// or -1 with errno saying why not. The program opens it itself so that an operator learns
// why the port could not be had: libmicrohttpd 1.0 closes its own socket after a failed
// bind and leaves errno saying EBADF.
int listen_on(long port)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    int on = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener, (sockaddr *)&address, sizeof address) != 0 || listen(listener, SOMAXCONN) != 0) {
        int error = errno;
        close(listener);
        errno = error;
        return -1;
    }
    return listener;
}

}  // namespace

void metrics_start(void)
{
    started = network_clock_ns();
    long port = metrics_port();
    if (port <= 0)
        return;
    int listener = listen_on(port);
    if (listener < 0) {
        log_line(LEVEL_WARNING, "server: cannot serve metrics on port %ld (%s)", port, strerror(errno));
        return;
    }
    // Signals stay with the script's thread, where the program handles them. The socket is
    // the HTTP server's from here on: it closes it when it stops, or when it cannot start.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    http_server = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO, 0, NULL, NULL, serve, NULL,
                                   MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_END);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (http_server == NULL) {
        log_line(LEVEL_WARNING, "server: cannot serve metrics on port %ld (the HTTP server did not start)", port);
        return;
    }
    network_activity.frame_timing = true;
}

void metrics_finish(void)
{
    if (http_server != NULL)
        MHD_stop_daemon(http_server);
    http_server = NULL;
}
