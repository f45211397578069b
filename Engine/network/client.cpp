// Network.Client: the connecting end, one ENet host with a single connection to its server.
#include <stdlib.h>
#include "network.h"

// Closes the host before freeing the struct that holds the only pointer to it. The peer is a slot
// inside the ENet host, so it needs no release of its own; the struct came from malloc in start,
// hence free.
static void release_client(void *handle)
{
    Client *client = (Client *)handle;
    network_host_close(client->host);
    free(client);
}

static const HandleKind client_kind = {"Network.Client", release_client};

static Client *client_of(const FeriteObject *object)
{
    return (Client *)handle_of(object, client_kind);
}

FE_NATIVE_FUNCTION(game_engine_network_client_start)
{
    FeriteString *hostname = NULL;
    double port;
    ferite_get_parameters(params, 2, &hostname, &port);

    ENetAddress address;
    // The port is checked first, so a bad one costs no name lookup, which can block on DNS. The
    // lookup fills in only the address's host and leaves the port already stored there.
    if (!number_to_port(port, &address.port) || hostname == NULL ||
        enet_address_set_host(&address, hostname->data) != 0)
        return result_null_object(script);

    // Without the class nothing is sent.
    FeriteClass *klass = handle_class(script, client_kind);
    if (klass == NULL)
        return result_null_object(script);
    // With no address to bind, the host takes no incoming connections; it has one peer slot, for
    // the server, and zero leaves both bandwidths unlimited.
    ENetHost *host = enet_host_create(NULL, 1, NETWORK_CHANNELS, 0, 0);
    if (host == NULL)
        return result_null_object(script);
    // This only queues the connection request: it goes out with a later service or flush, and the
    // outcome arrives as an event from service.
    ENetPeer *peer = enet_host_connect(host, &address, NETWORK_CHANNELS, 0);
    // malloc is skipped when no peer was given, so the one NULL test below covers both failures,
    // and destroying the host takes the peer with it.
    Client *client = peer != NULL ? (Client *)malloc(sizeof *client) : NULL;
    if (client == NULL) {
        enet_host_destroy(host);
        return result_null_object(script);
    }
    network_default_limits(host);
    client->host = host;
    client->peer = peer;
    find_message_classes(script, &client->messages);
    // Reached only once nothing more can return early: the failures above destroy the host
    // directly, while one noted here is closed through release_client.
    network_host_opened(host);
    return handle_object(script, klass, client_kind, client);
}

FE_NATIVE_FUNCTION(game_engine_network_client_destroy)
{
    release_handle(FE_CONTAINER_TO_OBJECT, client_kind);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_network_client_flush)
{
    Client *client = client_of(FE_CONTAINER_TO_OBJECT);
    if (client != NULL)
        enet_host_flush(client->host);
    return result_void(script);
}

NATIVE_HOT FE_NATIVE_FUNCTION(game_engine_network_client_service)
{
    double timeout;
    ferite_get_parameters(params, 1, &timeout);
    Client *client = client_of(FE_CONTAINER_TO_OBJECT);
    if (client == NULL)
        return result_null_object(script);

    ENetEvent event;
    // Zero and negative results both become a null object, so the script cannot tell a quiet
    // timeout from a failure.
    if (network_service(script, client->host, &event, service_timeout(timeout)) <= 0)
        return result_null_object(script);
    // The message is built before the packet is destroyed, since the event still points to it.
    // ENet leaves a received packet to its caller, so it is destroyed even when no message could
    // be made.
    FeriteVariable *message = network_message(script, &client->messages, &event, NULL);
    if (event.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event.packet);
    return message != NULL ? native_result(message) : result_null_object(script);
}

NATIVE_HOT FE_NATIVE_FUNCTION(game_engine_network_client_send)
{
    FeriteString *data = NULL;
    ferite_get_parameters(params, 1, &data);
    Client *client = client_of(FE_CONTAINER_TO_OBJECT);
    return result_bool(script, client != NULL && data != NULL && network_send(client->host, client->peer, data));
}

FE_NATIVE_FUNCTION(game_engine_network_client_set_limits)
{
    double largest, waiting;
    ferite_get_parameters(params, 2, &largest, &waiting);
    Client *client = client_of(FE_CONTAINER_TO_OBJECT);
    return result_bool(script, client != NULL && network_set_limits(client->host, largest, waiting));
}

void game_engine_network_client_init(FeriteScript *script, FeriteNamespace *network_namespace)
{
    static const NativeMethod methods[] = {
        {"start", game_engine_network_client_start, "sn", true},
        {"destroy", game_engine_network_client_destroy, ""},
        {"flush", game_engine_network_client_flush, ""},
        {"service", game_engine_network_client_service, "n"},
        {"send", game_engine_network_client_send, "s"},
        {"setLimits", game_engine_network_client_set_limits, "nn"},
    };
    register_handle_class(script, network_namespace, "Client", client_kind, methods);
}
