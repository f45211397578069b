// Unfinished handshakes on a server's host. ENet gives every connection request a slot at
// once and keeps it for half a minute while it repeats its answer to a client that may
// never reply, so a burst of abandoned requests would lock every player out for that long.
//
// ENet's own limit on peers per address counts finished connections too, which would keep
// players behind one address (or on one machine) from filling the server. Here only the
// requests still under way count: an address may have a few of them at once, further
// requests from it are dropped unanswered (a real client repeats its request, in half a
// second and then at longer intervals), and a request unanswered for a second gives its
// slot back. So a burst of abandoned requests from one address leaves the other slots to
// everyone else, and holds its own few for a second only.
#include <stddef.h>
#include <vector>
#include <enet/protocol.h>
#include "activity.h"
#include "network.h"

namespace {

enum {
    // Enough for a house or a LAN party connecting at the same moment.
    HANDSHAKES_PER_ADDRESS = 8,
    // A client answers within a round trip, and ENet repeats its answer after half a
    // second: room for one lost answer on a slow link.
    HANDSHAKE_MILLISECONDS = 1000
};

// The guarded servers: ENet's intercept callback is given the host alone.
std::vector<NetworkServer *> guarded;

NetworkServer *server_of_host(const ENetHost *host)
{
    for (NetworkServer *server : guarded)
        if (server->host == host)
            return server;
    return NULL;
}

bool under_way(const ENetPeer *peer)
{
    return peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
}

/*
 * Notes when each handshake under way was first seen and drops those older than the
 * limit; ENet's clock wraps, so ages are differences. Every datagram and every service
 * comes by here, so a server without handshakes under way passes at once.
 */
void sweep(NetworkServer *server, enet_uint32 now)
{
    if (!server->handshaking)
        return;
    bool left = false;
    for (size_t slot = 0; slot < server->host->peerCount; slot++) {
        ENetPeer *peer = &server->host->peers[slot];
        Handshake *handshake = &server->handshake[slot];
        if (!under_way(peer)) {
            handshake->since = 0;
            continue;
        }
        if (handshake->since == 0 || handshake->connect_id != peer->connectID) {
            handshake->connect_id = peer->connectID;
            handshake->since = now != 0 ? now : 1;
            left = true;
        } else if (now - handshake->since >= HANDSHAKE_MILLISECONDS) {
            enet_peer_reset(peer);
            handshake->since = 0;
        } else {
            left = true;
        }
    }
    server->handshaking = left;
}

/*
 * Whether a connection request from address, with the connect ID as it stands on the wire
 * (ENet keeps it so), would be one handshake too many for that address. A request that
 * ENet ignores, as the repetition of one it took, is never too many.
 */
bool too_many(const ENetHost *host, const ENetAddress *address, enet_uint32 connect_id)
{
    size_t here = 0;
    for (size_t slot = 0; slot < host->peerCount; slot++) {
        const ENetPeer *peer = &host->peers[slot];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->address.host != address->host)
            continue;
        if (peer->address.port == address->port && peer->connectID == connect_id)
            return false;
        if (under_way(peer))
            here++;
    }
    return here >= HANDSHAKES_PER_ADDRESS;
}

/* Sees every datagram before ENet does: 1 when it is dropped, 0 when ENet is to handle it. */
NATIVE_HOT int ENET_CALLBACK look_at_datagram(ENetHost *host, ENetEvent *)
{
    NetworkServer *server = server_of_host(host);
    if (server == NULL)
        return 0;
    sweep(server, host->serviceTime);

    // A connection request: a header without a peer (and without compression, which ENet
    // is not set up for), then the connect command.
    size_t length = host->receivedDataLength;
    if (length < sizeof(ENetProtocolHeader))
        return 0;
    const ENetProtocolHeader *header = (const ENetProtocolHeader *)host->receivedData;
    enet_uint16 peer_id = ENET_NET_TO_HOST_16(header->peerID);
    if ((peer_id & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)) !=
            ENET_PROTOCOL_MAXIMUM_PEER_ID ||
        (peer_id & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED))
        return 0;
    size_t offset = peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? sizeof(ENetProtocolHeader)
                                                                   : offsetof(ENetProtocolHeader, sentTime);
    if (length - offset < sizeof(ENetProtocolConnect))
        return 0;
    const ENetProtocolConnect *connect = (const ENetProtocolConnect *)(host->receivedData + offset);
    if ((connect->header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
        return 0;
    // A closing server takes nobody new: the client's attempt fails as if no server were
    // there, and it moves on.
    if (network_closing() || too_many(host, &host->receivedAddress, connect->connectID))
        return 1;
    server->handshaking = true;
    return 0;
}

} // namespace

void start_handshake_guard(NetworkServer *server)
{
    guarded.push_back(server);
    server->host->intercept = look_at_datagram;
}

void stop_handshake_guard(NetworkServer *server)
{
    server->host->intercept = NULL;
    for (size_t i = 0; i < guarded.size(); i++) {
        if (guarded[i] == server) {
            guarded.erase(guarded.begin() + i);
            break;
        }
    }
}

NATIVE_HOT void sweep_handshakes(NetworkServer *server)
{
    if (server->handshaking)
        sweep(server, enet_time_get());
}
