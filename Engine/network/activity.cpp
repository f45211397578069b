// What the script's servers do, kept for the program (activity.h), and the server's
// closing, which the script sees through Network.closingIn.
#include <time.h>
#include "activity.h"
#include "network.h"

NetworkActivity network_activity;

// When the program closes, in CLOCK_MONOTONIC nanoseconds; 0 while it is open.
static std::atomic<int64_t> closes_at{0};
static std::atomic<void (*)(void)> when_empty{nullptr};

int64_t network_clock_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

void network_time_frame(void)
{
    int64_t last = network_activity.last_service.load(std::memory_order_relaxed);
    if (last == 0)
        return;
    double seconds = (network_clock_ns() - last) / 1e9;
    size_t bucket = 0;
    while (bucket < NETWORK_FRAME_BUCKETS && seconds > NETWORK_FRAME_BOUNDS[bucket])
        bucket++;
    // Cumulative, as the exposition format counts them: each bound counts the frames up to it.
    for (size_t i = bucket; i <= NETWORK_FRAME_BUCKETS; i++)
        network_count(network_activity.frames[i], 1);
    network_activity.frame_seconds.store(network_activity.frame_seconds.load(std::memory_order_relaxed) + seconds,
                                         std::memory_order_relaxed);
}

void network_note_service_end(void)
{
    network_activity.last_service.store(network_clock_ns(), std::memory_order_relaxed);
}

void network_player_joined(void)
{
    network_activity.players.fetch_add(1, std::memory_order_relaxed);
}

void network_players_left(long count)
{
    if (count == 0)
        return;
    long left = network_activity.players.fetch_sub(count, std::memory_order_relaxed) - count;
    void (*callback)(void) = when_empty.load();
    if (left == 0 && callback != nullptr && network_closing()) {
        when_empty = nullptr;
        callback();
    }
}

void network_begin_closing(int seconds, void (*once_empty)(void))
{
    when_empty = once_empty;
    closes_at = network_clock_ns() + (int64_t)seconds * 1000000000;
}

bool network_closing(void)
{
    return closes_at.load(std::memory_order_relaxed) != 0;
}

// Seconds until the program closes the server, -1 while it is not closing.
FE_NATIVE_FUNCTION(game_engine_network_closing_in)
{
    int64_t at = closes_at.load();
    if (at == 0)
        return result_int(script, -1);
    int64_t left = at - network_clock_ns();
    return result_float(script, left > 0 ? left / 1e9 : 0.0);
}

void game_engine_network_activity_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    static const NativeFunction functions[] = {
        {"closingIn", game_engine_network_closing_in, ""},
    };
    register_functions(script, network_namespace, functions);
}
