// Network.Server: the listening end, one ENet host with 32 peer slots; Network.Peer, one
// of its connections.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include "activity.h"
#include "network.h"
#include "server_watch.h"

static NetworkServerWatch watch;

void network_watch_servers(const NetworkServerWatch *followed)
{
    watch = followed != NULL ? *followed : NetworkServerWatch{};
}

static void release_server(void *handle)
{
    NetworkServer *server = (NetworkServer *)handle;
    long players = 0;
    for (size_t slot = 0; slot < NETWORK_SERVER_PEERS; slot++)
        players += server->session[slot] != 0;
    network_players_left(players);
    network_activity.servers.fetch_sub(1, std::memory_order_relaxed);
    stop_inbound_guard(server);
    network_host_close(server->host);
    free(server);
}

static const HandleKind server_kind = {"Network.Server", release_server};
// A Peer borrows its ENet peer from the server's host, which frees it with the host.
static const HandleKind peer_kind = {"Network.Peer", NULL};

NATIVE_HOT static NetworkServer *server_of(const FeriteObject *object)
{
    return (NetworkServer *)handle_of(object, server_kind);
}

NATIVE_HOT static size_t slot_of(const NetworkServer *server, const ENetPeer *peer)
{
    return (size_t)(peer - server->host->peers);
}

FE_NATIVE_FUNCTION(game_engine_network_server_start)
{
    double port;
    ferite_get_parameters(params, 1, &port);

    ENetAddress address;
    address.host = ENET_HOST_ANY;
    if (!number_to_port(port, &address.port))
        return result_null_object(script);

    // Without the class no port is taken.
    FeriteClass *klass = handle_class(script, server_kind);
    if (klass == NULL)
        return result_null_object(script);
    NetworkServer *server = (NetworkServer *)calloc(1, sizeof *server);
    if (server == NULL)
        return result_null_object(script);
    errno = 0;
    server->host = enet_host_create(&address, NETWORK_SERVER_PEERS, NETWORK_CHANNELS, 0, 0);
    if (server->host == NULL) {
        // ENet gives no reason of its own; the socket call that failed left it in errno
        // (a port in use, one the user may not take), which err hands to the script.
        int error = errno;
        ferite_set_error(script, error, "%s", error != 0 ? strerror(error) : "the network host could not be made");
        free(server);
        return result_null_object(script);
    }
    network_default_limits(server->host);
    find_message_classes(script, &server->messages);
    server->peer_class = handle_class(script, peer_kind);
    if (!start_inbound_guard(server)) {
        enet_host_destroy(server->host);
        free(server);
        return result_null_object(script);
    }
    network_host_opened(server->host);
    network_activity.servers.fetch_add(1, std::memory_order_relaxed);
    // Only a server the script holds is listening: without its object the port is let go.
    FeriteVariable *object = handle_object(script, klass, server_kind, server);
    if (VAO(object) != NULL && watch.listening != NULL)
        watch.listening();
    return object;
}

FE_NATIVE_FUNCTION(game_engine_network_server_destroy)
{
    release_handle(FE_CONTAINER_TO_OBJECT, server_kind);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_network_server_flush)
{
    NetworkServer *server = server_of(FE_CONTAINER_TO_OBJECT);
    if (server != NULL)
        enet_host_flush(server->host);
    return result_void(script);
}

// The sessionID handed out last, by any server: every server draws from one count, so
// that a Peer names its connection among those of all servers.
static enet_uint32 last_session;

/* A sessionID no live connection of the server holds, never 0. */
static enet_uint32 new_session(NetworkServer *server)
{
    for (;;) {
        enet_uint32 session = ++last_session;
        bool taken = session == 0;
        for (size_t slot = 0; slot < NETWORK_SERVER_PEERS && !taken; slot++)
            taken = server->session[slot] == session;
        if (!taken)
            return session;
    }
}

/*
 * A Peer's handle is no pointer: it packs its connection's slot with the connection's
 * sessionID, so that send finds the connection without reading the object's members,
 * and a Peer goes on naming the connection it was made for whatever a script does to it.
 */
static_assert(sizeof(uintptr_t) >= 8, "a Peer's handle holds a slot and a sessionID");

static void *peer_handle(size_t slot, enet_uint32 session)
{
    return (void *)(((uintptr_t)slot << 32) | session);
}

/*
 * The Peer object for an event's peer; a disconnected peer gets no handle. NULL for the
 * end of a connection whose start was never reported, which the script never knew.
 */
NATIVE_HOT static FeriteVariable *peer_object(FeriteScript *script, NetworkServer *server, const ENetEvent *event)
{
    size_t slot = slot_of(server, event->peer);
    bool gone = event->type == ENET_EVENT_TYPE_DISCONNECT;
    if (event->type == ENET_EVENT_TYPE_CONNECT) {
        server->session[slot] = new_session(server);
        network_player_joined();
    }
    enet_uint32 session = server->session[slot];
    if (gone && session != 0) {
        server->session[slot] = 0;
        network_players_left(1);
    }
    if (session == 0)
        return NULL;
    FeriteVariable *peer =
        build_handle_object(script, server->peer_class, peer_kind, gone ? NULL : peer_handle(slot, session));
    if (peer == NULL)
        return NULL;
    set_member_int(script, VAO(peer), "sessionID", (int32_t)session);
    return peer;
}

NATIVE_HOT FE_NATIVE_FUNCTION(game_engine_network_server_service)
{
    double timeout;
    ferite_get_parameters(params, 1, &timeout);
    NetworkServer *server = server_of(FE_CONTAINER_TO_OBJECT);
    if (server == NULL)
        return result_null_object(script);
    if (watch.serviced != NULL)
        watch.serviced();

    disconnect_stalled_peers(server);
    ENetEvent event;
    network_service_begins();
    int serviced = serve_in_turn(script, server, &event, service_timeout(timeout));
    network_service_ends();
    if (serviced <= 0)
        return result_null_object(script);

    FeriteVariable *message = NULL;
    FeriteVariable *peer = peer_object(script, server, &event);
    if (peer != NULL) {
        message = network_message(script, &server->messages, &event, peer);
        if (message == NULL)
            ferite_variable_destroy(script, peer);
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        if (message != NULL) {
            network_count(network_activity.messages_in, 1);
            network_count(network_activity.bytes_in, event.packet->dataLength);
        }
        message_taken(server, slot_of(server, event.peer));
        enet_packet_destroy(event.packet);
    }
    return message != NULL ? native_result(message) : result_null_object(script);
}

/*
 * The peer a Peer object names, if it is still there: the object must be a Peer with a
 * handle, and the handle's slot of this server must still hold the connection of the
 * handle's sessionID, since ENet hands a slot on to later connections. A Peer of another
 * or a destroyed server names a sessionID that no connection of this server holds.
 */
NATIVE_HOT static ENetPeer *live_peer(const NetworkServer *server, FeriteObject *object)
{
    uintptr_t handle = (uintptr_t)handle_of(object, peer_kind);
    size_t slot = (size_t)(handle >> 32);
    enet_uint32 session = (enet_uint32)handle;
    if (session == 0 || slot >= server->host->peerCount || server->session[slot] != session)
        return NULL;
    ENetPeer *peer = &server->host->peers[slot];
    return peer->state == ENET_PEER_STATE_CONNECTED ? peer : NULL;
}

NATIVE_HOT FE_NATIVE_FUNCTION(game_engine_network_server_send)
{
    FeriteObject *object = NULL;
    FeriteString *data = NULL;
    ferite_get_parameters(params, 2, &object, &data);
    NetworkServer *server = server_of(FE_CONTAINER_TO_OBJECT);
    ENetPeer *peer = server != NULL && data != NULL ? live_peer(server, object) : NULL;
    bool sent = peer != NULL && network_send(server->host, peer, data);
    if (sent) {
        network_count(network_activity.messages_out, 1);
        network_count(network_activity.bytes_out, data->length);
    }
    return result_bool(script, sent);
}

FE_NATIVE_FUNCTION(game_engine_network_server_set_limits)
{
    double largest, waiting;
    ferite_get_parameters(params, 2, &largest, &waiting);
    NetworkServer *server = server_of(FE_CONTAINER_TO_OBJECT);
    return result_bool(script, server != NULL && network_set_limits(server->host, largest, waiting));
}

void game_engine_network_server_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    static const NativeMethod methods[] = {
        {"start", game_engine_network_server_start, "n", true},
        {"destroy", game_engine_network_server_destroy, ""},
        {"flush", game_engine_network_server_flush, ""},
        {"service", game_engine_network_server_service, "n"},
        {"send", game_engine_network_server_send, "os"},
        {"setLimits", game_engine_network_server_set_limits, "nn"},
    };
    register_handle_class(script, network_namespace, "Server", server_kind, methods);
    // One connection, which service hands out and send takes back. Every Peer carries a
    // sessionID, a field of the class for the reason the messages' type is one.
    FeriteClass *peer = register_handle_class(script, network_namespace, "Peer", peer_kind);
    if (peer != NULL)
        ferite_register_class_variable(script, peer, "sessionID",
                                       ferite_create_number_long_variable(script, "sessionID", 0, FE_STATIC), 0);
}
