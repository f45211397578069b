// A server's service that reads the network while messages are still waiting.
//
// ENet hands out the messages it has queued, the peers in turn, and reads its socket
// again only once every queue is empty. A peer that sends as fast as the server answers
// keeps a queue of its own that long: everyone else's next datagram waits, unread, until
// the script has gone through all of it (a thousand messages behind each other's, some
// 15 ms). So every few messages the queues are set aside for one pass of ENet's, which
// reads what has come and hands out one of the fresh messages, if any, before the
// queued ones go on in their turn: no one's message waits behind more than a few of the
// flooding peer's.
#include "network.h"

// Messages handed out from ENet's queues between two reads of the socket: each costs the
// script a few microseconds, and a read with nothing to read about one.
static const unsigned MESSAGES_BETWEEN_READS = 4;

/* One pass of ENet's, with the peers that have messages waiting set aside meanwhile and
 * put back ahead of any that the pass queued. */
NATIVE_HOT static int read_now(ENetHost *host, ENetEvent *event)
{
    ENetList waiting;
    enet_list_clear(&waiting);
    enet_list_move(enet_list_end(&waiting), enet_list_begin(&host->dispatchQueue), enet_list_back(&host->dispatchQueue));
    int result = enet_host_service(host, event, 0);
    enet_list_move(enet_list_begin(&host->dispatchQueue), enet_list_begin(&waiting), enet_list_back(&waiting));
    return result;
}

NATIVE_HOT int serve_in_turn(FeriteScript *script, NetworkServer *server, ENetEvent *event, enet_uint32 timeout)
{
    ENetHost *host = server->host;
    if (enet_list_empty(&host->dispatchQueue)) {
        server->handed_out = 0;
    } else if (++server->handed_out >= MESSAGES_BETWEEN_READS) {
        server->handed_out = 0;
        int result = read_now(host, event);
        if (result != 0)
            return result;
    }
    return network_service(script, host, event, timeout);
}
