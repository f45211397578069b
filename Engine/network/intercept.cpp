// A server's intercept callback, which sees every datagram before ENet does and decides
// what ENet reads of it: connection requests are answered here without a slot, their
// acknowledgements make connections, and a connection that sends faster than the script
// takes its messages is held to its allowance.
#include <vector>
#include "intercept.h"

// The guarded servers: ENet's intercept callback is given the host alone.
static std::vector<NetworkServer *> guarded;

NATIVE_HOT static NetworkServer *server_of_host(const ENetHost *host)
{
    for (NetworkServer *server : guarded)
        if (server->host == host)
            return server;
    return NULL;
}

/* 1 when the datagram is dropped, 0 when ENet is to read it (as it may now stand). */
NATIVE_HOT static int ENET_CALLBACK look_at_datagram(ENetHost *host, ENetEvent *event)
{
    NetworkServer *server = server_of_host(host);
    Datagram datagram;
    if (server == NULL || !read_datagram(host, &datagram))
        return 0;
    if (datagram.peer_id == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        answer_request(server, datagram);
        return 1;
    }
    if (datagram.peer_id >= host->peerCount)
        return 0;
    const ENetPeer *peer = &host->peers[datagram.peer_id];
    if (peer->state == ENET_PEER_STATE_DISCONNECTED || !same_address(peer->address, host->receivedAddress))
        return take_acknowledgement(server, datagram, event) ? 0 : 1;
    if (server->reading)
        server->senders |= 1u << datagram.peer_id;
    return within_allowance(server, peer, datagram) ? 0 : 1;
}

bool start_inbound_guard(NetworkServer *server)
{
    server->handshakes = new_handshakes();
    if (server->handshakes == NULL)
        return false;
    guarded.push_back(server);
    server->host->intercept = look_at_datagram;
    return true;
}

void stop_inbound_guard(NetworkServer *server)
{
    server->host->intercept = NULL;
    for (size_t i = 0; i < guarded.size(); i++) {
        if (guarded[i] == server) {
            guarded.erase(guarded.begin() + i);
            break;
        }
    }
    delete_handshakes(server->handshakes);
    server->handshakes = NULL;
}
