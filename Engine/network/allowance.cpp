// What one connection may have waiting for the script.
//
// ENet's limit on a peer's waiting data counts the bytes of its messages, so empty or
// tiny ones, which cost the server a couple of hundred bytes each to keep, pass it by the
// thousand; a peer sending them faster than the script takes them fills the server's
// memory. Here the messages that ENet is given from each peer are counted, and taken off
// as the script takes them, and a peer that has MESSAGES_WAITING has its datagrams' data
// left unread (ENet does not acknowledge it, so the peer's ENet sends it again later):
// their acknowledgements are still read, so what the server sends it keeps moving.
//
// The count is an upper bound: a message sent twice, or one that comes in fragments, is
// counted more than once. It is set right whenever nothing of the peer's waits.
#include "intercept.h"

// Far more than a game's client has on its way at once, and more than an ENet sender
// that waits for its acknowledgements reaches: holding a peer back makes it send in
// bursts, which would delay everyone's datagrams behind them. Some 800 KB of messages.
static const size_t MESSAGES_WAITING = 4096;

static bool carries_data(const ENetProtocol *command)
{
    switch (command_number(command)) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        return true;
    default:
        return false;
    }
}

static bool without_data(const ENetProtocol *command)
{
    return !carries_data(command);
}

NATIVE_HOT static bool nothing_waiting(const ENetPeer *peer)
{
    if (!enet_list_empty(&peer->dispatchedCommands))
        return false;
    for (size_t c = 0; c < peer->channelCount; c++)
        if (!enet_list_empty(&peer->channels[c].incomingReliableCommands) ||
            !enet_list_empty(&peer->channels[c].incomingUnreliableCommands))
            return false;
    return true;
}

/* The slot's count, started afresh for each connection the script is told of. */
NATIVE_HOT static Allowance *allowance_of(NetworkServer *server, size_t slot)
{
    Allowance *allowance = &server->allowance[slot];
    if (allowance->session != server->session[slot]) {
        allowance->session = server->session[slot];
        allowance->waiting = 0;
    }
    return allowance;
}

NATIVE_HOT bool within_allowance(NetworkServer *server, const ENetPeer *peer, const Datagram &datagram)
{
    if (peer->state != ENET_PEER_STATE_CONNECTED)
        return true;
    Allowance *allowance = allowance_of(server, datagram.peer_id);
    if (nothing_waiting(peer))
        allowance->waiting = 0;
    if (allowance->waiting >= MESSAGES_WAITING)
        return keep_only(server->host, datagram, without_data) > 0;
    each_command(datagram, [allowance](const ENetProtocol *command, size_t) {
        if (carries_data(command))
            allowance->waiting++;
    });
    return true;
}

NATIVE_HOT void message_taken(NetworkServer *server, size_t slot)
{
    Allowance *allowance = allowance_of(server, slot);
    if (allowance->waiting > 0)
        allowance->waiting--;
}
