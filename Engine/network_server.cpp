// Network.Server: the listening end, one ENet host with 32 peer slots.
#include <stdlib.h>
#include "network_enet.h"

// Runs the listening end of the network for scripts, with the record of host and session table
// kept in the script object's odata. The start native opens the host and attaches the record, and
// destroy closes both and clears odata, after which the other natives find NULL and do nothing.
// Each service call turns at most one ENet event into a message object carrying a Peer. A script
// hands that Peer back to send, which checks it against the host's current slots before any data
// goes out.
static NetworkServer *server_of(void *container)
{
    return (NetworkServer *)((FeriteObject *)container)->odata;
}

// Pointer subtraction counts whole peers, so the peer at peers + 5 gives 5, its index in session.
// The peer must belong to this server's host.
static size_t slot_of(const NetworkServer *server, const ENetPeer *peer)
{
    return (size_t)(peer - server->host->peers);
}

FE_NATIVE_FUNCTION(game_engine_network_server_start)
{
    double port;
    ferite_get_parameters(params, 1, &port);

    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = number_to_u16(port);

    // Checked before the host is created, so a missing class costs no port.
    if (network_class(script, "Network.Server") == NULL)
        return result_null_object(script);
    NetworkServer *server = (NetworkServer *)calloc(1, sizeof *server);
    if (server == NULL)
        return result_null_object(script);
    server->host = enet_host_create(&address, NETWORK_SERVER_PEERS, NETWORK_CHANNELS, 0, 0);
    FeriteVariable *object = server->host != NULL ? network_build(script, "Network.Server") : NULL;
    // Covers both a host that failed to open and an object that could not be built; only the
    // second leaves a host to close.
    if (object == NULL) {
        if (server->host != NULL)
            enet_host_destroy(server->host);
        free(server);
        return result_null_object(script);
    }
    // From here the script object holds the record, and destroy frees it.
    VAO(object)->odata = server;
    return native_result(object);
}

FE_NATIVE_FUNCTION(game_engine_network_server_destroy)
{
    NetworkServer *server = server_of(__container__);
    if (server != NULL) {
        enet_host_destroy(server->host);
        free(server);
        ((FeriteObject *)__container__)->odata = NULL;
    }
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_network_server_flush)
{
    NetworkServer *server = server_of(__container__);
    if (server != NULL)
        enet_host_flush(server->host);
    return result_void(script);
}

/* The Peer object for an event's peer; a disconnected peer gets no handle. */
static FeriteVariable *peer_object(FeriteScript *script, NetworkServer *server, const ENetEvent *event)
{
    FeriteVariable *peer = network_build(script, "Network.Peer");
    if (peer == NULL)
        return NULL;
    size_t slot = slot_of(server, event->peer);
    enet_uint32 session = event->peer->connectID;
    if (event->type == ENET_EVENT_TYPE_CONNECT)
        server->session[slot] = session;
    // Connecting with ID 7 in slot 3 stores 7 in session[3]; the disconnect reports that 7 and
    // resets the entry to 0.
    if (event->type == ENET_EVENT_TYPE_DISCONNECT) {
        session = server->session[slot];
        server->session[slot] = 0;
    } else {
        // Borrowed: the peer lives in the host's array and goes when the host is destroyed.
        VAO(peer)->odata = event->peer;
    }
    // IDs above 2147483647 turn negative here; live_peer casts back to unsigned, so 4294967295 is
    // stored as -1 and still matches.
    network_set_int(script, VAO(peer), "sessionID", (int32_t)session);
    return peer;
}

FE_NATIVE_FUNCTION(game_engine_network_server_service)
{
    double timeout;
    ferite_get_parameters(params, 1, &timeout);
    NetworkServer *server = server_of(__container__);
    if (server == NULL)
        return result_null_object(script);

    ENetEvent event;
    // Zero means no event arrived in time and a negative result means failure; a script gets a
    // null object for both.
    if (enet_host_service(server->host, &event, number_to_u32(timeout)) <= 0)
        return result_null_object(script);

    FeriteVariable *message = NULL;
    FeriteVariable *peer = peer_object(script, server, &event);
    if (peer != NULL) {
        message = network_message(script, &event, peer);
        // The message takes the peer over only when it is made, so otherwise it is released here.
        if (message == NULL)
            ferite_variable_destroy(script, peer);
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event.packet);
    return message != NULL ? native_result(message) : result_null_object(script);
}

/*
 * The peer a Peer object names, if it is still there: the object must be a Peer with a
 * handle, the handle one of this host's slots (a Peer of another or a destroyed server
 * points elsewhere, and is never followed), and the slot must still hold the connection
 * that the Peer's sessionID names, since ENet hands a slot on to later connections.
 */
static ENetPeer *live_peer(FeriteScript *script, const NetworkServer *server, FeriteObject *object)
{
    FeriteClass *peer_class = network_class(script, "Network.Peer");
    if (object == NULL || peer_class == NULL || object->klass != peer_class || object->odata == NULL)
        return NULL;

    uintptr_t first = (uintptr_t)server->host->peers;
    uintptr_t at = (uintptr_t)object->odata;
    // The lower bound comes first because the unsigned subtraction would wrap. The remainder test
    // admits only the start of a slot.
    if (at < first || at - first >= server->host->peerCount * sizeof(ENetPeer) ||
        (at - first) % sizeof(ENetPeer) != 0)
        return NULL;
    ENetPeer *peer = &server->host->peers[(at - first) / sizeof(ENetPeer)];

    // Scripts can reach this member, so its type is checked before it is read as an integer.
    FeriteVariable *session = ferite_object_get_var(script, object, "sessionID");
    if (session == NULL || F_VAR_TYPE(session) != F_VAR_LONG)
        return NULL;
    if (peer->state != ENET_PEER_STATE_CONNECTED || peer->connectID != (enet_uint32)VAI(session))
        return NULL;
    return peer;
}

FE_NATIVE_FUNCTION(game_engine_network_server_send)
{
    FeriteObject *object = NULL;
    FeriteString *data = NULL;
    ferite_get_parameters(params, 2, &object, &data);
    NetworkServer *server = server_of(__container__);
    // live_peer reads the server's host without checking, so NULL must be ruled out first.
    if (server != NULL && data != NULL) {
        ENetPeer *peer = live_peer(script, server, object);
        if (peer != NULL)
            network_send(server->host, peer, data);
    }
    return result_void(script);
}
