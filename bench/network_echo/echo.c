/*
 * The echo pair written straight against ENet, the yardstick for the script pair: the same
 * hosts, the same reliable packets on channel 0 flushed at each send, the same polling.
 *
 *   echo server PORT
 *   echo client PORT SIZE MILLIS   prints: ROUND_TRIPS PAYLOAD_BYTES MILLIS
 *
 * With ECHO_EXTRA_NS set, each end busy-waits that many nanoseconds before each send: the
 * same pair with a known extra cost per message, to see how the machine's round-trip
 * rate answers a small cost (README.md).
 */
#include <enet/enet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long extra_ns;

static void extra_work(void)
{
    struct timespec from, now;
    if (extra_ns <= 0)
        return;
    clock_gettime(CLOCK_MONOTONIC, &from);
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - from.tv_sec) * 1000000000L + (now.tv_nsec - from.tv_nsec) < extra_ns);
}

static void send_now(ENetHost *host, ENetPeer *peer, const void *data, size_t length)
{
    extra_work();
    ENetPacket *packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, packet) < 0)
        enet_packet_destroy(packet);
    enet_host_flush(host);
}

/* Echoes each received packet to its sender until one holds exactly the four bytes "quit".
   Timeouts, service errors and connect or disconnect events just loop again. */
static int serve(ENetAddress *address)
{
    ENetHost *host = enet_host_create(address, 32, 2, 0, 0);
    ENetEvent event;
    int running = 1;
    if (host == NULL)
        return 1;
    while (running) {
        if (enet_host_service(host, &event, 100) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE)
            continue;
        if (event.packet->dataLength == 4 && memcmp(event.packet->data, "quit", 4) == 0)
            running = 0;
        else
            send_now(host, event.peer, event.packet->data, event.packet->dataLength);
        /* A received packet is the receiver's to free. The echo went out in a packet with its own
           copy of the bytes, so this one can go on both branches. */
        enet_packet_destroy(event.packet);
    }
    enet_host_destroy(host);
    return 0;
}

static int talk(ENetAddress *address, size_t size, enet_uint32 millis)
{
    ENetHost *host = enet_host_create(NULL, 1, 2, 0, 0);
    ENetPeer *peer = enet_host_connect(host, address, 2, 0);
    ENetEvent event;
    char *payload = malloc(size);
    unsigned long rounds = 0;
    enet_uint32 start, end;

    memset(payload, 'x', size);
    while (enet_host_service(host, &event, 1000) <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
    }
    start = enet_time_get();
    end = start + millis;
    /* One packet is in flight at a time: the next goes out after an event has been serviced. */
    while (enet_time_get() < end) {
        send_now(host, peer, payload, size);
        while (enet_host_service(host, &event, 1000) <= 0) {
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            rounds++;
            enet_packet_destroy(event.packet);
        }
    }
    /* Bytes are counted in one direction: 1000 rounds of 64 bytes print 64000. */
    printf("%lu %lu %u\n", rounds, rounds * (unsigned long)size, enet_time_get() - start);
    send_now(host, peer, "quit", 4);
    enet_host_destroy(host);
    free(payload);
    return 0;
}

int main(int argc, char **argv)
{
    ENetAddress address;
    extra_ns = getenv("ECHO_EXTRA_NS") != NULL ? atol(getenv("ECHO_EXTRA_NS")) : 0;
    if (argc < 3 || enet_initialize() != 0)
        return 2;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = (enet_uint16)atoi(argv[2]);
    if (strcmp(argv[1], "server") == 0) {
        address.host = ENET_HOST_ANY;
        return serve(&address);
    }
    if (argc == 5 && strcmp(argv[1], "client") == 0)
        return talk(&address, (size_t)atol(argv[3]), (enet_uint32)atol(argv[4]));
    return 2;
}
