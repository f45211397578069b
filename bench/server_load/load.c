/*
 * The load client of bench/server_load: ENet peers on one host sending small reliable
 * messages to an echo server on 127.0.0.1, each flushed at once as a game's client sends
 * its input, and timing each echo.
 *
 *   load measure PORT PEERS RATE MILLIS SIZE
 *       PEERS peers connect (and say "connected" on a line of its own), send at RATE for
 *       WARM_MS unmeasured, then RATE messages a second in all, in turn, for MILLIS;
 *       prints SENT ECHOED P50_US P99_US MAX_US: the echoes that came back within a
 *       second of the end, and the percentiles of their round trips in microseconds.
 *   load flood PORT MILLIS SIZE
 *       one peer that sends as fast as the server takes it: it keeps FLOOD_IN_FLIGHT
 *       messages unanswered at all times; prints SENT ECHOED.
 */
#include <enet/enet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MOST_PEERS = 64, FLOOD_IN_FLIGHT = 1000, DRAIN_MS = 1000, CONNECT_MS = 30000, WARM_MS = 500 };

static uint64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void send_stamped(ENetHost *host, ENetPeer *peer, unsigned char *payload, size_t size)
{
    uint64_t stamp = now_ns();
    memcpy(payload, &stamp, sizeof stamp);
    ENetPacket *packet = enet_packet_create(payload, size, ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, packet) < 0)
        enet_packet_destroy(packet);
    enet_host_flush(host);
}

/* Connects count peers of host to the address; 0 when they all are. */
static int connect_all(ENetHost *host, ENetAddress *address, ENetPeer **peers, size_t count)
{
    size_t connected = 0;
    uint64_t deadline = now_ns() + (uint64_t)CONNECT_MS * 1000000u;
    ENetEvent event;
    for (size_t i = 0; i < count; i++)
        if ((peers[i] = enet_host_connect(host, address, 2, 0)) == NULL)
            return 1;
    while (connected < count && now_ns() < deadline)
        if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected++;
    return connected == count ? 0 : 1;
}

static int compare(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return x < y ? -1 : x > y;
}

static uint32_t percentile(const uint32_t *sorted, size_t count, double share)
{
    return count == 0 ? 0 : sorted[(size_t)(share * (double)(count - 1))];
}

/* Takes every event there is; the round trip of each echo goes to times. */
static size_t take_echoes(ENetHost *host, uint32_t *times, size_t *count, size_t room)
{
    ENetEvent event;
    size_t echoes = 0;
    while (enet_host_service(host, &event, 0) > 0) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        if (times != NULL && event.packet->dataLength >= sizeof(uint64_t) && *count < room) {
            uint64_t stamp;
            memcpy(&stamp, event.packet->data, sizeof stamp);
            times[(*count)++] = (uint32_t)((now_ns() - stamp) / 1000u);
        }
        echoes++;
        enet_packet_destroy(event.packet);
    }
    return echoes;
}

static void leave(ENetHost *host, ENetPeer **peers, size_t count)
{
    for (size_t i = 0; i < count; i++)
        enet_peer_disconnect_now(peers[i], 0);
    enet_host_flush(host);
    enet_host_destroy(host);
}

/* Sends at the rate for the time, in turn over the peers; counts what is sent and echoed. */
static void send_for(ENetHost *host, ENetPeer **peers, size_t count, double rate, uint32_t millis,
                     unsigned char *payload, size_t size, size_t *sent, size_t *echoed, uint32_t *times,
                     size_t *timed, size_t room)
{
    size_t before = *sent;
    uint64_t start = now_ns(), end = start + (uint64_t)millis * 1000000u;
    for (uint64_t now = start; now < end; now = now_ns()) {
        size_t due = before + (size_t)((double)(now - start) * rate / 1e9);
        while (*sent < due)
            send_stamped(host, peers[(*sent)++ % count], payload, size);
        *echoed += take_echoes(host, times, timed, room);
    }
}

static int measure(ENetAddress *address, size_t count, double rate, uint32_t millis, size_t size)
{
    ENetPeer *peers[MOST_PEERS];
    ENetHost *host = enet_host_create(NULL, count, 2, 0, 0);
    size_t room = (size_t)(rate * millis / 1000.0) + 1;
    uint32_t *times = malloc(room * sizeof *times);
    unsigned char *payload = calloc(1, size);
    if (host == NULL || times == NULL || payload == NULL || connect_all(host, address, peers, count) != 0)
        return 1;
    printf("connected\n");
    fflush(stdout);
    size_t sent = 0, echoed = 0, timed = 0;
    send_for(host, peers, count, rate, WARM_MS, payload, size, &sent, &echoed, NULL, &timed, 0);
    for (uint64_t drain = now_ns() + (uint64_t)DRAIN_MS * 1000000u; echoed < sent && now_ns() < drain;)
        echoed += take_echoes(host, NULL, &timed, 0);
    sent = echoed = 0;
    send_for(host, peers, count, rate, millis, payload, size, &sent, &echoed, times, &timed, room);
    uint64_t end = now_ns();
    for (uint64_t drain = end + (uint64_t)DRAIN_MS * 1000000u; echoed < sent && now_ns() < drain;)
        echoed += take_echoes(host, times, &timed, room);
    qsort(times, timed, sizeof *times, compare);
    printf("%zu %zu %u %u %u\n", sent, echoed, percentile(times, timed, 0.5), percentile(times, timed, 0.99),
           percentile(times, timed, 1.0));
    leave(host, peers, count);
    free(times);
    free(payload);
    return 0;
}

static int flood(ENetAddress *address, uint32_t millis, size_t size)
{
    ENetPeer *peer;
    ENetHost *host = enet_host_create(NULL, 1, 2, 0, 0);
    unsigned char *payload = calloc(1, size);
    if (host == NULL || payload == NULL || connect_all(host, address, &peer, 1) != 0)
        return 1;
    size_t sent = 0, echoed = 0;
    for (uint64_t end = now_ns() + (uint64_t)millis * 1000000u; now_ns() < end;) {
        while (sent - echoed < FLOOD_IN_FLIGHT)
            send_stamped(host, peer, payload, size), sent++;
        echoed += take_echoes(host, NULL, NULL, 0);
    }
    printf("%zu %zu\n", sent, echoed);
    leave(host, &peer, 1);
    free(payload);
    return 0;
}

int main(int argc, char **argv)
{
    ENetAddress address;
    if (argc < 3 || enet_initialize() != 0)
        return 2;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = (enet_uint16)atoi(argv[2]);
    if (argc == 7 && strcmp(argv[1], "measure") == 0 && atoi(argv[3]) > 0 && atoi(argv[3]) <= MOST_PEERS)
        return measure(&address, (size_t)atoi(argv[3]), atof(argv[4]), (uint32_t)atol(argv[5]),
                       (size_t)atol(argv[6]));
    if (argc == 5 && strcmp(argv[1], "flood") == 0)
        return flood(&address, (uint32_t)atol(argv[3]), (size_t)atol(argv[4]));
    fprintf(stderr, "usage: load measure PORT PEERS RATE MILLIS SIZE | load flood PORT MILLIS SIZE\n");
    return 2;
}
