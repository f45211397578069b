// Reading a received datagram as ENet will, so that the intercept callback sees the same
// commands ENet would act on.
#include <string.h>
#include "datagram.h"

bool read_datagram(ENetHost *host, Datagram *datagram)
{
    // Two bytes are enough to read the peer field, but not the sent time behind it, which is
    // touched only after the second length check.
    if (host->receivedDataLength < sizeof(enet_uint16))
        return false;
    datagram->data = host->receivedData;
    datagram->length = host->receivedDataLength;
    const ENetProtocolHeader *header = (const ENetProtocolHeader *)host->receivedData;
    enet_uint16 peer_id = ENET_NET_TO_HOST_16(header->peerID);
    if (peer_id & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return false;
    // The field packs flags, session and slot together: 0x9005 has the sent time flag, session 1
    // and peer 5, so its header is 4 bytes long.
    datagram->sent_time = (peer_id & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0;
    datagram->header_size = datagram->sent_time ? sizeof(ENetProtocolHeader) : sizeof(enet_uint16);
    if (datagram->length < datagram->header_size)
        return false;
    datagram->sent_at = datagram->sent_time ? header->sentTime : 0;
    datagram->session = (enet_uint8)((peer_id & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT);
    datagram->peer_id = peer_id & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    return true;
}

size_t command_length(const enet_uint8 *at, size_t left)
{
    // Indexed by command number. The zero for number 0 makes it count as unknown, and the last
    // entry is the unreliable fragment, which shares the fragment's layout.
    static const size_t sizes[ENET_PROTOCOL_COMMAND_COUNT] = {
        0,
        sizeof(ENetProtocolAcknowledge),
        sizeof(ENetProtocolConnect),
        sizeof(ENetProtocolVerifyConnect),
        sizeof(ENetProtocolDisconnect),
        sizeof(ENetProtocolPing),
        sizeof(ENetProtocolSendReliable),
        sizeof(ENetProtocolSendUnreliable),
        sizeof(ENetProtocolSendFragment),
        sizeof(ENetProtocolSendUnsequenced),
        sizeof(ENetProtocolBandwidthLimit),
        sizeof(ENetProtocolThrottleConfigure),
        sizeof(ENetProtocolSendFragment),
    };
    if (left < sizeof(ENetProtocolCommandHeader))
        return 0;
    const ENetProtocol *command = (const ENetProtocol *)at;
    unsigned number = command->header.command & ENET_PROTOCOL_COMMAND_MASK;
    size_t size = number < ENET_PROTOCOL_COMMAND_COUNT ? sizes[number] : 0;
    // The fixed part must fit before its data length may be read below.
    if (size == 0 || size > left)
        return 0;
    // The commands that carry data end with its length, and the data follows them.
    switch (number) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        size += ENET_NET_TO_HOST_16(command->sendReliable.dataLength);
        break;
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        size += ENET_NET_TO_HOST_16(command->sendUnreliable.dataLength);
        break;
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        size += ENET_NET_TO_HOST_16(command->sendUnsequenced.dataLength);
        break;
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        size += ENET_NET_TO_HOST_16(command->sendFragment.dataLength);
        break;
    default:
        break;
    }
    // A reliable command of 6 bytes announcing 10 of data gives 16; with only 12 left it is cut
    // short and gives 0.
    return size <= left ? size : 0;
}

size_t keep_only(ENetHost *host, const Datagram &datagram, bool (*keep)(const ENetProtocol *command))
{
    size_t length = datagram.header_size, kept = 0;
    // Packs the kept commands towards the header in place. The write position never passes the
    // command being visited, so no unread one is overwritten, but the two ranges can overlap,
    // hence memmove. With a 4-byte header, a dropped 16-byte command and a kept 8-byte
    // acknowledgement, the latter moves from offset 20 to 4 and the length becomes 12.
    each_command(datagram, [&](const ENetProtocol *command, size_t size) {
        if (keep(command)) {
            memmove(host->receivedData + length, command, size);
            length += size;
            kept++;
        }
    });
    // Bytes after an unreadable command go too. The Datagram keeps its old length, so it no longer
    // describes the buffer.
    host->receivedDataLength = length;
    return kept;
}
