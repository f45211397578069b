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

/* The kinds of message: ENet's event types from ENET_EVENT_TYPE_CONNECT to this one. */
static constexpr int MESSAGE_KINDS = ENET_EVENT_TYPE_RECEIVE;

/*
 * The classes of the message objects, of_type[type - 1] for each ENet event type (NULL
 * where the script gave the name to something else), found when a Server or Client
 * starts: what a name of a script's namespaces holds never changes while the script runs,
 * and finding a class by its name on every message would cost more than making the message.
 */
struct MessageClasses {
    FeriteClass *of_type[MESSAGE_KINDS];
};

/* The connection requests and handshakes of a server (handshakes.cpp). */
struct Handshakes;

/* Where a channel's unfinished messages from a peer stand (limits.cpp). */
struct ChannelProgress {
    bool waiting;                        /* a message of the channel waits for more of the peer's datagrams */
    enet_uint16 delivered;               /* the last reliable message handed on */
    enet_uint16 first_sequence;          /* the first reliable one waiting, */
    enet_uint32 first_fragments_left;    /* and its fragments still to come */
    enet_uint16 unreliable_sequence;     /* the first unreliable one waiting, */
    enet_uint32 unreliable_fragments_left;
};

/* Since when each channel of a slot's connection has not got on. */
struct PeerProgress {
    enet_uint32 connect_id;              /* the connection it was seen for */
    ChannelProgress channel[NETWORK_CHANNELS];
    enet_uint32 since[NETWORK_CHANNELS]; /* ENet's clock; 0: not seen yet */
};

/* How many messages a slot's connection may have waiting for the script (allowance.cpp). */
struct Allowance {
    enet_uint32 session; /* the connection it counts for */
    size_t waiting;      /* at most this many of its messages wait */
};

/*
 * Behind a Server object. The sessionID of each slot's connection is handed out here, not
 * taken from ENet: ENet's connect ID is the client's choice, so a newcomer could present a
 * live player's. It is kept until the disconnect is reported, with the same sessionID as
 * the messages before it.
 */
struct NetworkServer {
    ENetHost *host;
    enet_uint32 session[NETWORK_SERVER_PEERS];
    Handshakes *handshakes;
    PeerProgress progress[NETWORK_SERVER_PEERS];
    Allowance allowance[NETWORK_SERVER_PEERS];
    /* When the socket was last read, on the monotonic clock, how long until the next read
     * while messages wait, and, while a read is made, the slots that sent something
     * (a bit each, from the intercept callback) (fair_reading.cpp). */
    long last_read_ns;
    long read_every_ns;
    bool reading;
    uint32_t senders;
    static_assert(NETWORK_SERVER_PEERS <= 32, "a bit for each slot");
    /* Slots whose connection was made while a read had no event to report it in. */
    size_t admitted[NETWORK_SERVER_PEERS];
    size_t admitted_count;
    enet_uint32 last_stall_sweep;
    MessageClasses messages;
    /* Network.Peer's class, or NULL as handle_class gives it. */
    FeriteClass *peer_class;
};

/* Behind a Client object: its own host and the one connection to its server. */
struct Client {
    ENetHost *host;
    ENetPeer *peer;
    MessageClasses messages;
};

/*
 * Watches what reaches the server's host, from start_inbound_guard (false when it cannot
 * start) until stop_inbound_guard (before the host goes): a connection request gets a
 * slot only once its client has acknowledged the answer at the address it sent from, and
 * a connection may have only so many messages waiting for the script. Established
 * connections are never dropped here.
 */
bool start_inbound_guard(NetworkServer *server);
void stop_inbound_guard(NetworkServer *server);

/* Sets the host's largest message and the data each peer may have waiting to a game's needs. */
void network_default_limits(ENetHost *host);
/*
 * Sets the largest message the host sends or takes and the data each peer may have
 * received and waiting for the script, in bytes; false, and nothing changed, unless both
 * are from 1 to 32 MiB.
 */
bool network_set_limits(ENetHost *host, double largest, double waiting);
/* Counts a message of a slot's connection as taken by the script (allowance.cpp). */
void message_taken(NetworkServer *server, size_t slot);
/* Disconnects the peers whose oldest unfinished message has stopped getting on. */
void disconnect_stalled_peers(NetworkServer *server);

/* Network.Server and Network.Peer. */
void game_engine_network_server_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* Network.Client. */
void game_engine_network_client_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* The message classes and MESSAGE_ constants. */
void game_engine_network_message_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* Network.closingIn. */
void game_engine_network_activity_init(FeriteScript *script, FeriteNamespace *network_namespace);
/* The calls to a fleet's SDK server (Network.agones...) and the GameServer record. */
void game_engine_network_fleet_init(FeriteScript *script, FeriteNamespace *network_namespace);

void find_message_classes(FeriteScript *script, MessageClasses *classes);

/*
 * The message object for an event, of its class among classes: its type, then the peer
 * when one is given (the object takes it over), then the packet's bytes for a receive.
 * NULL for an event a script never sees or when the object cannot be made; the caller
 * still owns the packet and the peer.
 */
FeriteVariable *network_message(FeriteScript *script, const MessageClasses *classes, const ENetEvent *event,
                                FeriteVariable *peer);

/* The hosts of the script's servers and clients: each is opened when made, and closed
 * (which destroys it, or keeps it for the program's goodbye) when its object lets go of it. */
void network_host_opened(ENetHost *host);
void network_host_close(ENetHost *host);

/* enet_host_service with the time-out in milliseconds, cut short once the run is asked to stop. */
int network_service(FeriteScript *script, ENetHost *host, ENetEvent *event, enet_uint32 timeout);
/* network_service for a server, which also reads the socket now and then while ENet has
 * messages queued, so that a peer with a long queue does not hold everyone's up. */
int serve_in_turn(FeriteScript *script, NetworkServer *server, ENetEvent *event, enet_uint32 timeout);

/*
 * Sends the string's bytes to the peer as one reliable packet on channel 0, at once.
 * False when ENet refused it: the peer is not connected, or the packet is larger than
 * the host's largest message.
 */
bool network_send(ENetHost *host, ENetPeer *peer, const FeriteString *data);

/* A service time-out: milliseconds as ENet takes them; a negative one (or NaN) waits not at all. */
static inline enet_uint32 service_timeout(double milliseconds)
{
    return milliseconds > 0 ? number_to_u32(milliseconds) : 0;
}

/* A port from 0 to 65535, fractions truncated; false for any other number. */
static inline bool number_to_port(double number, enet_uint16 *port)
{
    if (!(number > -1 && number < 65536))
        return false;
    *port = (enet_uint16)number;
    return true;
}

#endif
