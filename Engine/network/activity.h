/*
 * activity.h - what the script's servers do, kept for the program: the players they hold,
 * the messages and bytes that came and went, the time the script takes between two
 * services, and whether the program is closing them. The script's thread writes it; the
 * program's other threads (its metrics endpoint, its Agones client) and its signal
 * handlers read it, so everything is a lock-free atomic.
 */
#ifndef GAME_NETWORK_ACTIVITY_H
#define GAME_NETWORK_ACTIVITY_H

#include <stdint.h>
#include <atomic>

/* The upper bounds of the frame time buckets, in seconds, from a tenth of a millisecond
 * (a loop with little to do) to a tenth of a second (two ticks of a 20 Hz server). */
static const double NETWORK_FRAME_BOUNDS[] = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                              0.01,   0.025,   0.05,   0.1};
enum { NETWORK_FRAME_BUCKETS = sizeof NETWORK_FRAME_BOUNDS / sizeof NETWORK_FRAME_BOUNDS[0] };

struct NetworkActivity {
    /* The script's Network.Server objects that hold their port. */
    std::atomic<long> servers{0};
    /* Connections of the script's live servers whose ConnectMessage the script has had,
     * and not yet their DisconnectMessage. */
    std::atomic<long> players{0};
    /* DataMessages handed to the script, and packets its sends put on the wire. */
    std::atomic<uint64_t> messages_in{0}, messages_out{0}, bytes_in{0}, bytes_out{0};
    /* Frames timed only while frame_timing is on: a frame is the time the script ran
     * between one service of a server and the next, its waits in service left out.
     * frames[i] counts those up to NETWORK_FRAME_BOUNDS[i], the last one every frame. */
    std::atomic<bool> frame_timing{false};
    std::atomic<uint64_t> frames[NETWORK_FRAME_BUCKETS + 1] = {};
    std::atomic<double> frame_seconds{0};
    /* CLOCK_MONOTONIC nanoseconds of the last return from a server's service; 0 before. */
    std::atomic<int64_t> last_service{0};
};

extern NetworkActivity network_activity;

/* Adds to a counter that only the script's thread writes: no locked instruction needed. */
static inline void network_count(std::atomic<uint64_t> &counter, uint64_t amount)
{
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

/* CLOCK_MONOTONIC in nanoseconds; safe in a signal handler. */
int64_t network_clock_ns(void);

/* A server's service begins and ends: the frame before it is timed, and its end noted,
 * while frame_timing is on. Every message passes here, so with it off they cost a test. */
void network_time_frame(void);
void network_note_service_end(void);

static inline void network_service_begins(void)
{
    if (network_activity.frame_timing.load(std::memory_order_relaxed))
        network_time_frame();
}

static inline void network_service_ends(void)
{
    if (network_activity.frame_timing.load(std::memory_order_relaxed))
        network_note_service_end();
}

/* A connection's ConnectMessage or DisconnectMessage was handed out, or a server holding
 * this many let go of them all at once. */
void network_player_joined(void);
void network_players_left(long count);

/*
 * The program is closing: from now on every connection request is dropped unanswered,
 * Network.closingIn counts the seconds down to the end, and when the last player leaves,
 * once_empty (if given) is called on the script's thread. Only atomics are written, so a
 * signal handler may call it.
 */
void network_begin_closing(int seconds, void (*once_empty)(void));
bool network_closing(void);

#endif
