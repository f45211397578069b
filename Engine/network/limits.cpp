// What one peer can make a host hold: the largest message and the data waiting for the
// script, which the script may raise; and, on a server, the peers whose messages stall.
//
// ENet's own defaults let a peer claim a 32 MiB message with its first fragment, which
// ENet allocates (and the programs zero) at once, and hold up to 32 MiB more waiting: 32
// peers could take a gigabyte each until they leave. A game's messages are a small
// fraction of the defaults here, and a peer holds at most about the sum of the two.
#include "network.h"

namespace {

enum : size_t {
    // A game's state or a level, with room to spare; ENet's MTU-sized fragments make it
    // in 48 datagrams.
    LARGEST_MESSAGE = 64 * 1024,
    // Four largest messages received and not yet taken by the script, per peer.
    WAITING_DATA = 256 * 1024,
    // What a script may raise either to: ENet's own defaults.
    MOST = 32 * 1024 * 1024
};

// A message whose fragments stop coming for this long has stalled: a sender that cannot
// get a fragment through for as long as ENet's shortest time-out is gone or hostile.
const enet_uint32 STALL_MILLISECONDS = 5000;
// How often the server looks at its peers' unfinished messages.
const enet_uint32 SWEEP_MILLISECONDS = 100;

bool to_limit(double number, size_t *limit)
{
    if (!(number >= 1 && number <= MOST))
        return false;
    *limit = (size_t)number;
    return true;
}

/* Where a channel's messages stand: what changes whenever one of them gets on. */
ChannelProgress progress_of(const ENetChannel *channel)
{
    ChannelProgress progress = {};
    progress.delivered = channel->incomingReliableSequenceNumber;
    if (!enet_list_empty(&channel->incomingReliableCommands)) {
        // The first message not yet handed on: a later one waits behind it.
        const ENetIncomingCommand *first =
            (const ENetIncomingCommand *)enet_list_front(&channel->incomingReliableCommands);
        progress.waiting = true;
        progress.first_sequence = first->reliableSequenceNumber;
        progress.first_fragments_left = first->fragmentsRemaining;
    }
    if (!enet_list_empty(&channel->incomingUnreliableCommands)) {
        // Unreliable messages wait only for their fragments (or for the reliable ones).
        const ENetIncomingCommand *first =
            (const ENetIncomingCommand *)enet_list_front(&channel->incomingUnreliableCommands);
        progress.waiting = progress.waiting || first->fragmentsRemaining > 0;
        progress.unreliable_sequence = first->unreliableSequenceNumber;
        progress.unreliable_fragments_left = first->fragmentsRemaining;
    }
    return progress;
}

bool same(const ChannelProgress &a, const ChannelProgress &b)
{
    return a.waiting == b.waiting && a.delivered == b.delivered && a.first_sequence == b.first_sequence &&
           a.first_fragments_left == b.first_fragments_left && a.unreliable_sequence == b.unreliable_sequence &&
           a.unreliable_fragments_left == b.unreliable_fragments_left;
}

/*
 * Whether the peer's oldest unfinished message has not got on for STALL_MILLISECONDS. A
 * message held up because the script has not taken the peer's earlier ones (ENet then
 * refuses further data from it) is not stalled: the wait is the script's.
 */
bool stalled(PeerProgress *watch, const ENetPeer *peer, enet_uint32 now)
{
    if (watch->connect_id != peer->connectID) {
        *watch = PeerProgress{};
        watch->connect_id = peer->connectID;
    }
    bool script_behind = !enet_list_empty(&peer->dispatchedCommands);
    for (size_t c = 0; c < peer->channelCount && c < NETWORK_CHANNELS; c++) {
        ChannelProgress now_at = progress_of(&peer->channels[c]);
        ChannelProgress *seen = &watch->channel[c];
        if (!now_at.waiting || script_behind || !same(now_at, *seen) || watch->since[c] == 0) {
            *seen = now_at;
            watch->since[c] = now != 0 ? now : 1;
        } else if (now - watch->since[c] >= STALL_MILLISECONDS) {
            return true;
        }
    }
    return false;
}

} // namespace

void network_default_limits(ENetHost *host)
{
    host->maximumPacketSize = LARGEST_MESSAGE;
    host->maximumWaitingData = WAITING_DATA;
}

bool network_set_limits(ENetHost *host, double largest, double waiting)
{
    size_t message, data;
    if (!to_limit(largest, &message) || !to_limit(waiting, &data))
        return false;
    host->maximumPacketSize = message;
    host->maximumWaitingData = data;
    return true;
}

/*
 * A stalled peer is disconnected, which frees what it holds at once; the script gets its
 * DisconnectMessage once the peer acknowledges, or ENet gives up on it.
 */
NATIVE_HOT void disconnect_stalled_peers(NetworkServer *server)
{
    enet_uint32 now = enet_time_get();
    if (now - server->last_stall_sweep < SWEEP_MILLISECONDS)
        return;
    server->last_stall_sweep = now;
    for (size_t slot = 0; slot < server->host->peerCount; slot++) {
        ENetPeer *peer = &server->host->peers[slot];
        if (peer->state == ENET_PEER_STATE_CONNECTED && stalled(&server->progress[slot], peer, now))
            enet_peer_disconnect(peer, 0);
    }
}
