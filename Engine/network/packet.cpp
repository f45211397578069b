// The one form application data takes on the wire: a reliable packet on channel 0
// holding exactly the bytes of a script string, NUL bytes included.
#include "network.h"

NATIVE_HOT bool network_send(ENetHost *host, ENetPeer *peer, const FeriteString *data)
{
    // ENet would copy a packet it then refuses for its size.
    if (data->length > host->maximumPacketSize)
        return false;
    ENetPacket *packet = enet_packet_create(data->data, data->length, ENET_PACKET_FLAG_RELIABLE);
    if (packet == NULL)
        return false;
    // ENet takes a packet over only when it queues it (a peer that is not connected, or a
    // packet it cannot fragment, is refused); a refused packet is still ours.
    bool queued = enet_peer_send(peer, 0, packet) == 0;
    if (!queued && packet->referenceCount == 0)
        enet_packet_destroy(packet);
    // Sent at once rather than with the next service, so one send is one packet on its way.
    enet_host_flush(host);
    return queued;
}
