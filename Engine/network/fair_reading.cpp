// A server's service that reads the network while messages are still waiting.
//
// ENet hands out the messages it has queued, the peers in turn, and reads its socket
// again only once every queue is empty. A peer that sends as fast as the server answers
// keeps a queue of its own that long: everyone else's next datagram waits, unread, until
// the script has gone through all of it (a thousand messages behind each other's, some
// 15 ms). So while messages wait, the queues are set aside now and then for one pass of
// ENet's, which reads what has come and queues it behind them, as ENet would have had
// it read then: no one's message waits unread for long behind the flooding peer's.
#include <time.h>
#include "network.h"

// How long messages may be handed out from ENet's queues before the socket is read. A
// pass costs a few system calls, and ENet sends each peer that sent something meanwhile
// the acknowledgements it owes, apart from the answers that would have carried them:
// most of a busy server's time is the kernel's, so with every peer busy, passes as often
// as a flood needs took a third off the most the server could answer. So the wait
// doubles after a pass that found many peers sending (everyone is busy, and ENet's own
// reading, a batch at a time, serves them best), and halves after one that found few
// (one peer's queue is holding up the others).
static const long READ_EVERY_NS = 100 * 1000;
static const long READ_AT_MOST_EVERY_NS = 3200 * 1000;
static const int FEW_SENDERS = 4;

static long now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

/* One pass of ENet's without an event, which reads and sends but hands nothing out, with
 * the peers that have messages waiting set aside meanwhile and put back ahead of any that
 * the pass queued. */
NATIVE_HOT static void read_now(NetworkServer *server)
{
    ENetHost *host = server->host;
    ENetList waiting;
    enet_list_clear(&waiting);
    enet_list_move(enet_list_end(&waiting), enet_list_begin(&host->dispatchQueue), enet_list_back(&host->dispatchQueue));
    server->senders = 0;
    server->reading = true;
    enet_host_service(host, NULL, 0);
    server->reading = false;
    enet_list_move(enet_list_begin(&host->dispatchQueue), enet_list_begin(&waiting), enet_list_back(&waiting));
    long wait = __builtin_popcount(server->senders) > FEW_SENDERS ? server->read_every_ns * 2 : server->read_every_ns / 2;
    server->read_every_ns = wait < READ_EVERY_NS ? READ_EVERY_NS : wait > READ_AT_MOST_EVERY_NS ? READ_AT_MOST_EVERY_NS : wait;
}

/* The connect event of a connection made while the pass read, if any is left. */
static bool admitted_now(NetworkServer *server, ENetEvent *event)
{
    while (server->admitted_count > 0) {
        ENetPeer *peer = &server->host->peers[server->admitted[--server->admitted_count]];
        if (peer->state == ENET_PEER_STATE_CONNECTED) {
            event->type = ENET_EVENT_TYPE_CONNECT;
            event->peer = peer;
            event->data = peer->eventData;
            return true;
        }
    }
    return false;
}

NATIVE_HOT int serve_in_turn(FeriteScript *script, NetworkServer *server, ENetEvent *event, enet_uint32 timeout)
{
    ENetHost *host = server->host;
    long now = now_ns();
    if (enet_list_empty(&host->dispatchQueue)) {
        // ENet reads the socket itself now.
        server->last_read_ns = now;
    } else if (now - server->last_read_ns >= server->read_every_ns) {
        server->last_read_ns = now;
        read_now(server);
    }
    if (admitted_now(server, event))
        return 1;
    return network_service(script, host, event, timeout);
}
