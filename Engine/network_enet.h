/*
 * network_enet.h - what the parts of the Network namespace share: the records behind
 * Server and Client objects, the natives they register, and the helpers for message
 * objects and packets.
 */
#ifndef GAME_NETWORK_ENET_H
#define GAME_NETWORK_ENET_H

#include <enet/enet.h>
#include "natives.h"

enum {
    NETWORK_SERVER_PEERS = 32,
    /* Clients ask for two channels; only channel 0 carries data. */
    NETWORK_CHANNELS = 2
};

/*
 * Behind a Server object. ENet zeroes a peer's connectID before it reports the
 * disconnect, so the identifier of each slot's connection is kept here to give the
 * DisconnectMessage the same sessionID as the messages before it.
 */
struct NetworkServer {
    ENetHost *host;
    enet_uint32 session[NETWORK_SERVER_PEERS];
};

/* Behind a Client object: its own host and the one connection to its server. */
struct Client {
    ENetHost *host;
    ENetPeer *peer;
};

extern "C" {
FE_NATIVE_FUNCTION(game_engine_network_server_start);
FE_NATIVE_FUNCTION(game_engine_network_server_destroy);
FE_NATIVE_FUNCTION(game_engine_network_server_flush);
FE_NATIVE_FUNCTION(game_engine_network_server_service);
FE_NATIVE_FUNCTION(game_engine_network_server_send);
FE_NATIVE_FUNCTION(game_engine_network_client_start);
FE_NATIVE_FUNCTION(game_engine_network_client_destroy);
FE_NATIVE_FUNCTION(game_engine_network_client_flush);
FE_NATIVE_FUNCTION(game_engine_network_client_service);
FE_NATIVE_FUNCTION(game_engine_network_client_send);
}

/* The class at a dotted path, or NULL when the name holds no class. */
FeriteClass *network_class(FeriteScript *script, const char *path);

/* A new object of the class at path, or NULL when it cannot be made. */
FeriteVariable *network_build(FeriteScript *script, const char *path);

/* Hands a new integer member to an object. */
void network_set_int(FeriteScript *script, FeriteObject *object, const char *name, int32_t value);

/*
 * The message object for an event: its type, then the peer when one is given (the object
 * takes it over), then the packet's bytes for a receive. NULL for an event a script never
 * sees or when the object cannot be made; the caller still owns the packet and the peer.
 */
FeriteVariable *network_message(FeriteScript *script, const ENetEvent *event, FeriteVariable *peer);

/* Sends the string's bytes to the peer as one reliable packet on channel 0, at once. */
void network_send(ENetHost *host, ENetPeer *peer, const FeriteString *data);

#endif
