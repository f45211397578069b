/*
 * network.h - what the parts of the Network namespace share: the records behind Server
 * and Client objects, the init function of each part, and the message objects and packets
 * of both ends.
 */
#ifndef GAME_NETWORK_H
#define GAME_NETWORK_H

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

/* Network.Server and Network.Peer. */
void game_engine_network_server_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* Network.Client. */
void game_engine_network_client_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* The message classes and MESSAGE_ constants. */
void game_engine_network_message_init(FeriteScript *script, FeriteNamespace *network_namespace);

/*
 * The message object for an event: its type, then the peer when one is given (the object
 * takes it over), then the packet's bytes for a receive. NULL for an event a script never
 * sees or when the object cannot be made; the caller still owns the packet and the peer.
 */
FeriteVariable *network_message(FeriteScript *script, const ENetEvent *event, FeriteVariable *peer);

/* Sends the string's bytes to the peer as one reliable packet on channel 0, at once. */
void network_send(ENetHost *host, ENetPeer *peer, const FeriteString *data);

#endif
