// Connection requests on a server's host, which take a slot only once the requester has
// shown it receives at the address it sends from.
//
// ENet gives every connection request a slot at once and keeps it while it repeats its
// answer to a client that may never reply; requests with forged source addresses, a few
// thousand a second, would hold every slot for as long as they come. So ENet never sees a
// request here. The server answers it itself, as ENet would (a stock ENet client cannot
// tell the difference), but takes no slot for it: the answer names a free slot and
// carries 32 random bits where the client echoes them, in the acknowledgement of the
// answer. Until then the request waits in a table of its own, where a flood of others
// may only push it out. When the acknowledgement comes back from the request's address
// with those bits, the slot is set up as ENet sets up a connection whose handshake has
// just finished, and ENet reads the rest of that datagram (the client's first messages)
// as the connection's. Established connections are never touched.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <new>
#include <sys/random.h>
#include <vector>
#include <enet/protocol.h>
#include "activity.h"
#include "intercept.h"

namespace {

enum : size_t {
    // Requests waiting for their acknowledgement, filed by address and slot in sets of a
    // few, so that clients connecting at the same moment do not push each other out; a
    // power of two of sets. At 5000 forged requests a second, one waits most of a second
    // before another takes its place.
    REQUEST_SETS = 1024,
    REQUEST_WAYS = 4,
    // An acknowledgement later than this has no request left to go with.
    REQUEST_MILLISECONDS = 10000,
    // A client whose acknowledgement was lost goes on sending to the slot it was given;
    // it is answered again, at most this often.
    REANSWER_MILLISECONDS = 200
};

const enet_uint8 SESSION_BITS = ENET_PROTOCOL_HEADER_SESSION_MASK >> ENET_PROTOCOL_HEADER_SESSION_SHIFT;

/* A connection request answered here, waiting for its acknowledgement. */
struct Request {
    ENetAddress address;
    ENetProtocolConnect connect; /* as it came, in network order */
    enet_uint32 nonce;           /* high half: the answer's sent time; low half: its sequence */
    enet_uint32 since;           /* ENet's clock when it came; 0: a free entry */
    enet_uint32 answered;        /* when it was answered last */
    size_t slot;                 /* the slot the answer named, */
    enet_uint8 outgoing_session; /* and the sessions it gave, as ENet would choose them there */
    enet_uint8 incoming_session;
};

} // namespace

struct Handshakes {
    Request requests[REQUEST_SETS][REQUEST_WAYS];
    // Where the search for a free slot to name starts: clients answered at the same
    // moment are given different slots.
    size_t next_slot;
    uint64_t key; /* where a request's address files it */
    enet_uint32 random[64];
    size_t random_left;
};

namespace {

bool random_bits(Handshakes *handshakes, enet_uint32 *bits)
{
    if (handshakes->random_left == 0) {
        if (getrandom(handshakes->random, sizeof handshakes->random, 0) != (ssize_t)sizeof handshakes->random)
            return false;
        handshakes->random_left = sizeof handshakes->random / sizeof handshakes->random[0];
    }
    *bits = handshakes->random[--handshakes->random_left];
    return true;
}

bool waiting(const Request &request, enet_uint32 now)
{
    return request.since != 0 && now - request.since < REQUEST_MILLISECONDS;
}

/*
 * The set of entries that the requests from an address which were given a slot file
 * under: an ENet host's peers share its address, and the acknowledgement of an answer
 * names the slot the answer gave. The key keeps others from choosing the set.
 */
Request *set_of(Handshakes *handshakes, const ENetAddress &address, size_t slot)
{
    uint64_t x = (((uint64_t)address.host << 16) | address.port | ((uint64_t)slot << 48)) ^ handshakes->key;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return handshakes->requests[(x ^ (x >> 31)) & (REQUEST_SETS - 1)];
}

/* The request waiting from an address for a slot, or NULL. */
Request *request_from(Handshakes *handshakes, const ENetAddress &address, size_t slot, enet_uint32 now)
{
    Request *set = set_of(handshakes, address, slot);
    for (size_t way = 0; way < REQUEST_WAYS; way++)
        if (waiting(set[way], now) && same_address(set[way].address, address) && set[way].slot == slot)
            return &set[way];
    return NULL;
}

/* The request waiting from an address with a connect ID, whatever slot it was given, or NULL. */
Request *repeated_request(Handshakes *handshakes, const ENetHost *host, const ENetAddress &address,
                          enet_uint32 connect_id, enet_uint32 now)
{
    for (size_t slot = 0; slot < host->peerCount; slot++) {
        Request *request = request_from(handshakes, address, slot, now);
        if (request != NULL && request->connect.connectID == connect_id)
            return request;
    }
    return NULL;
}

/* The entry for a new request: the one its address and slot had, a free one, or the oldest. */
Request *entry_for(Handshakes *handshakes, const ENetAddress &address, size_t slot, enet_uint32 now)
{
    Request *set = set_of(handshakes, address, slot);
    Request *chosen = &set[0];
    for (size_t way = 0; way < REQUEST_WAYS; way++) {
        Request *entry = &set[way];
        if (!waiting(*entry, now) || (same_address(entry->address, address) && entry->slot == slot))
            return entry;
        if (now - entry->since > now - chosen->since)
            chosen = entry;
    }
    return chosen;
}

/* The session ENet chooses from a client's proposal and the slot's last one, which differ. */
enet_uint8 chosen_session(enet_uint8 proposed, enet_uint8 last)
{
    enet_uint8 session = (enet_uint8)((proposed == 0xFF ? last : proposed) + 1) & SESSION_BITS;
    if (session == last)
        session = (session + 1) & SESSION_BITS;
    return session;
}

/* The client's MTU within the protocol's bounds and the host's own. */
enet_uint32 mtu_of(const ENetHost *host, const ENetProtocolConnect &connect)
{
    enet_uint32 mtu = ENET_NET_TO_HOST_32(connect.mtu);
    if (mtu < ENET_PROTOCOL_MINIMUM_MTU)
        mtu = ENET_PROTOCOL_MINIMUM_MTU;
    else if (mtu > ENET_PROTOCOL_MAXIMUM_MTU)
        mtu = ENET_PROTOCOL_MAXIMUM_MTU;
    return mtu < host->mtu ? mtu : host->mtu;
}

size_t channels_of(const ENetHost *host, const ENetProtocolConnect &connect)
{
    size_t channels = ENET_NET_TO_HOST_32(connect.channelCount);
    return channels < host->channelLimit ? channels : host->channelLimit;
}

enet_uint32 clamp_window(enet_uint32 window)
{
    if (window < ENET_PROTOCOL_MINIMUM_WINDOW_SIZE)
        return ENET_PROTOCOL_MINIMUM_WINDOW_SIZE;
    return window > ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE ? (enet_uint32)ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE : window;
}

/* The window the client may use towards the host, as ENet offers it. */
enet_uint32 offered_window(const ENetHost *host, const ENetProtocolConnect &connect)
{
    enet_uint32 window = host->incomingBandwidth == 0
                             ? (enet_uint32)ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE
                             : (host->incomingBandwidth / ENET_PEER_WINDOW_SIZE_SCALE) * ENET_PROTOCOL_MINIMUM_WINDOW_SIZE;
    enet_uint32 asked = ENET_NET_TO_HOST_32(connect.windowSize);
    return clamp_window(window < asked ? window : asked);
}

/* The window the host uses towards the client, from the two ends' bandwidths as ENet has it. */
enet_uint32 sending_window(const ENetHost *host, enet_uint32 client_incoming)
{
    enet_uint32 host_outgoing = host->outgoingBandwidth;
    if (host_outgoing == 0 && client_incoming == 0)
        return ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE;
    enet_uint32 bandwidth = host_outgoing == 0 || client_incoming == 0
                                ? (host_outgoing > client_incoming ? host_outgoing : client_incoming)
                                : (host_outgoing < client_incoming ? host_outgoing : client_incoming);
    return clamp_window((bandwidth / ENET_PEER_WINDOW_SIZE_SCALE) * ENET_PROTOCOL_MINIMUM_WINDOW_SIZE);
}

void send_datagram(ENetHost *host, const ENetAddress &address, const void *data, size_t length)
{
    ENetBuffer buffer;
    buffer.data = (void *)data;
    buffer.dataLength = length;
    enet_socket_send(host->socket, &address, &buffer, 1);
}

/* The header of a datagram to a request's client, as ENet heads one to the slot's peer. */
ENetProtocolHeader header_to(const Request &request, enet_uint16 sent_time)
{
    ENetProtocolHeader header;
    header.peerID = ENET_HOST_TO_NET_16(ENET_NET_TO_HOST_16(request.connect.outgoingPeerID) |
                                        ENET_PROTOCOL_HEADER_FLAG_SENT_TIME |
                                        (request.outgoing_session << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
    header.sentTime = sent_time;
    return header;
}

/*
 * Answers a request as ENet does, with the slot and the sessions of the request, and with
 * the nonce where the client's acknowledgement echoes the answer's sent time and sequence.
 */
void answer(ENetHost *host, Request *request, enet_uint32 now)
{
    const ENetProtocolConnect &connect = request->connect;
    struct {
        ENetProtocolHeader header;
        ENetProtocolVerifyConnect verify;
    } ENET_PACKED datagram;
    datagram.header = header_to(*request, ENET_HOST_TO_NET_16((enet_uint16)(request->nonce >> 16)));
    ENetProtocolVerifyConnect &verify = datagram.verify;
    verify.header.command = ENET_PROTOCOL_COMMAND_VERIFY_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    verify.header.channelID = 0xFF;
    verify.header.reliableSequenceNumber = ENET_HOST_TO_NET_16((enet_uint16)request->nonce);
    verify.outgoingPeerID = ENET_HOST_TO_NET_16((enet_uint16)request->slot);
    verify.incomingSessionID = request->outgoing_session;
    verify.outgoingSessionID = request->incoming_session;
    verify.mtu = ENET_HOST_TO_NET_32(mtu_of(host, connect));
    verify.windowSize = ENET_HOST_TO_NET_32(offered_window(host, connect));
    verify.channelCount = ENET_HOST_TO_NET_32((enet_uint32)channels_of(host, connect));
    verify.incomingBandwidth = ENET_HOST_TO_NET_32(host->incomingBandwidth);
    verify.outgoingBandwidth = ENET_HOST_TO_NET_32(host->outgoingBandwidth);
    verify.packetThrottleInterval = connect.packetThrottleInterval;
    verify.packetThrottleAcceleration = connect.packetThrottleAcceleration;
    verify.packetThrottleDeceleration = connect.packetThrottleDeceleration;
    verify.connectID = connect.connectID;
    send_datagram(host, request->address, &datagram, sizeof datagram);
    request->answered = now;
}

/* Tells a client that was answered but cannot have its slot after all that it is not
 * connected, as a server's disconnect does, so that it can try again at once. */
void turn_away(ENetHost *host, const Request &request)
{
    struct {
        ENetProtocolHeader header;
        ENetProtocolDisconnect disconnect;
    } ENET_PACKED datagram;
    datagram.header = header_to(request, 0);
    datagram.disconnect.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
    datagram.disconnect.header.channelID = 0xFF;
    datagram.disconnect.header.reliableSequenceNumber = 0;
    datagram.disconnect.data = 0;
    send_datagram(host, request.address, &datagram, sizeof datagram);
}

/* A free slot to name in an answer, the search starting after the one named last. */
bool free_slot(Handshakes *handshakes, const ENetHost *host, size_t *slot)
{
    for (size_t i = 0; i < host->peerCount; i++) {
        size_t candidate = (handshakes->next_slot + i) % host->peerCount;
        if (host->peers[candidate].state == ENET_PEER_STATE_DISCONNECTED) {
            handshakes->next_slot = candidate + 1;
            *slot = candidate;
            return true;
        }
    }
    return false;
}

bool acknowledges(const ENetProtocol *command, const Request &request)
{
    return is_acknowledgement(command) && command->header.channelID == 0xFF &&
           command->acknowledge.receivedReliableSequenceNumber == ENET_HOST_TO_NET_16((enet_uint16)request.nonce) &&
           command->acknowledge.receivedSentTime == ENET_HOST_TO_NET_16((enet_uint16)(request.nonce >> 16));
}

/*
 * Sets the request's slot up as ENet sets up a connection whose handshake has just
 * finished, and reports its connect event; without an event (a read that reports none),
 * the server reports it before its next message. The round trip just made is its first
 * measurement of the round-trip time.
 */
bool set_up(NetworkServer *server, const Request &request, ENetEvent *event, enet_uint32 now)
{
    ENetHost *host = server->host;
    ENetPeer *peer = &host->peers[request.slot];
    const ENetProtocolConnect &connect = request.connect;
    size_t channels = channels_of(host, connect);
    peer->channels = (ENetChannel *)enet_malloc(channels * sizeof(ENetChannel));
    if (peer->channels == NULL)
        return false;
    for (size_t c = 0; c < channels; c++) {
        ENetChannel *channel = &peer->channels[c];
        channel->outgoingReliableSequenceNumber = 0;
        channel->outgoingUnreliableSequenceNumber = 0;
        channel->incomingReliableSequenceNumber = 0;
        channel->incomingUnreliableSequenceNumber = 0;
        enet_list_clear(&channel->incomingReliableCommands);
        enet_list_clear(&channel->incomingUnreliableCommands);
        channel->usedReliableWindows = 0;
        memset(channel->reliableWindows, 0, sizeof channel->reliableWindows);
    }
    peer->channelCount = channels;
    peer->connectID = connect.connectID;
    peer->address = request.address;
    peer->outgoingPeerID = ENET_NET_TO_HOST_16(connect.outgoingPeerID);
    peer->incomingBandwidth = ENET_NET_TO_HOST_32(connect.incomingBandwidth);
    peer->outgoingBandwidth = ENET_NET_TO_HOST_32(connect.outgoingBandwidth);
    peer->packetThrottleInterval = ENET_NET_TO_HOST_32(connect.packetThrottleInterval);
    peer->packetThrottleAcceleration = ENET_NET_TO_HOST_32(connect.packetThrottleAcceleration);
    peer->packetThrottleDeceleration = ENET_NET_TO_HOST_32(connect.packetThrottleDeceleration);
    peer->eventData = ENET_NET_TO_HOST_32(connect.data);
    peer->outgoingSessionID = request.outgoing_session;
    peer->incomingSessionID = request.incoming_session;
    peer->mtu = mtu_of(host, connect);
    peer->windowSize = sending_window(host, peer->incomingBandwidth);
    enet_uint32 round_trip = now - request.answered > 0 ? now - request.answered : 1;
    peer->roundTripTime = round_trip;
    peer->roundTripTimeVariance = (round_trip + 1) / 2;
    peer->lastReceiveTime = now != 0 ? now : 1;

    host->recalculateBandwidthLimits = 1;
    enet_peer_on_connect(peer);
    peer->state = ENET_PEER_STATE_CONNECTED;
    if (event == NULL) {
        server->admitted[server->admitted_count++] = request.slot;
        return true;
    }
    event->type = ENET_EVENT_TYPE_CONNECT;
    event->peer = peer;
    event->data = peer->eventData;
    return true;
}

bool not_acknowledgement(const ENetProtocol *command)
{
    return !is_acknowledgement(command);
}

} // namespace

Handshakes *new_handshakes(void)
{
    Handshakes *handshakes = new (std::nothrow) Handshakes();
    if (handshakes != NULL && getrandom(&handshakes->key, sizeof handshakes->key, 0) != sizeof handshakes->key) {
        delete handshakes;
        return NULL;
    }
    return handshakes;
}

void delete_handshakes(Handshakes *handshakes)
{
    delete handshakes;
}

/* A datagram without a peer: ENet would take its first command, if a connection request. */
void answer_request(NetworkServer *server, const Datagram &datagram)
{
    enet_uint32 now = server->host->serviceTime;
    ENetHost *host = server->host;
    Handshakes *handshakes = server->handshakes;
    // A closing server takes nobody new: the client's attempt fails as if no server were
    // there, and it moves on.
    if (network_closing())
        return;
    const enet_uint8 *at = datagram.data + datagram.header_size;
    const ENetProtocol *command = (const ENetProtocol *)at;
    if (command_length(at, datagram.length - datagram.header_size) == 0 ||
        command_number(command) != ENET_PROTOCOL_COMMAND_CONNECT)
        return;
    const ENetProtocolConnect &connect = command->connect;
    enet_uint32 channels = ENET_NET_TO_HOST_32(connect.channelCount);
    if (channels < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT || channels > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT)
        return;
    const ENetAddress &from = host->receivedAddress;
    // A repeated request of a connection the host already has, as ENet ignores it.
    for (size_t slot = 0; slot < host->peerCount; slot++) {
        const ENetPeer *peer = &host->peers[slot];
        if (peer->state != ENET_PEER_STATE_DISCONNECTED && same_address(peer->address, from) &&
            peer->connectID == connect.connectID)
            return;
    }
    Request *request = repeated_request(handshakes, host, from, connect.connectID, now);
    if (request == NULL) {
        size_t slot;
        enet_uint32 nonce;
        if (!free_slot(handshakes, host, &slot) || !random_bits(handshakes, &nonce))
            return;
        const ENetPeer *peer = &host->peers[slot];
        request = entry_for(handshakes, from, slot, now);
        request->address = from;
        request->connect = connect;
        request->nonce = nonce;
        request->since = now != 0 ? now : 1;
        request->slot = slot;
        request->outgoing_session = chosen_session(connect.incomingSessionID, peer->outgoingSessionID);
        request->incoming_session = chosen_session(connect.outgoingSessionID, peer->incomingSessionID);
    }
    answer(host, request, now);
}

/*
 * A datagram naming a slot that is no connection of its sender's: the acknowledgement of
 * an answer given here, or a client whose acknowledgement was lost. True when it made
 * the connection, and ENet is to read the rest of the datagram as the connection's.
 */
bool take_acknowledgement(NetworkServer *server, const Datagram &datagram, ENetEvent *event)
{
    enet_uint32 now = server->host->serviceTime;
    ENetHost *host = server->host;
    Request *request = request_from(server->handshakes, host->receivedAddress, datagram.peer_id, now);
    if (request == NULL)
        return false;
    // A datagram of acknowledgements alone carries no sent time of its own.
    bool proved = false;
    if (datagram.session == request->incoming_session)
        each_command(datagram, [&](const ENetProtocol *command, size_t) {
            proved = proved || acknowledges(command, *request);
        });
    if (!proved) {
        if (now - request->answered >= REANSWER_MILLISECONDS)
            answer(host, request, now);
        return false;
    }
    const ENetPeer *slot = &host->peers[request->slot];
    // Another client took the slot, or had it and left, since the answer; or the server
    // began closing.
    if (network_closing() || slot->state != ENET_PEER_STATE_DISCONNECTED ||
        chosen_session(request->connect.incomingSessionID, slot->outgoingSessionID) != request->outgoing_session ||
        chosen_session(request->connect.outgoingSessionID, slot->incomingSessionID) != request->incoming_session) {
        turn_away(host, *request);
        request->since = 0;
        return false;
    }
    if (!set_up(server, *request, event, now))
        return false;
    request->since = 0;
    keep_only(host, datagram, not_acknowledgement);
    return true;
}

