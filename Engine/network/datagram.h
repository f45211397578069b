/*
 * datagram.h - reading the datagram a host has just received, as ENet frames it, before
 * ENet does: its header and its commands, each with the payload that follows it.
 */
#ifndef GAME_NETWORK_DATAGRAM_H
#define GAME_NETWORK_DATAGRAM_H

#include <stddef.h>
#include <enet/enet.h>

struct Datagram {
    enet_uint8 *data;      /* the host's receive buffer, which may be rewritten for ENet */
    size_t length;
    size_t header_size;    /* 2 bytes, or 4 with the sent time */
    enet_uint16 peer_id;   /* the slot it names; ENET_PROTOCOL_MAXIMUM_PEER_ID for none */
    enet_uint8 session;    /* the session bits of the header */
    bool sent_time;        /* whether it carries its sender's clock, */
    enet_uint16 sent_at;   /* which then is this, in network order */
};

/*
 * The datagram the host has received; false for one too short for a header, or one with
 * the compressed flag, which ENet drops without a compressor.
 */
bool read_datagram(ENetHost *host, Datagram *datagram);

/*
 * The length of the command at `at`, with `left` bytes to the datagram's end, its
 * payload included; 0 for one that is unknown or cut short, where ENet stops reading.
 */
size_t command_length(const enet_uint8 *at, size_t left);

/* Calls visit(command, length) for each whole command of the datagram, in order. */
template <typename Visit>
static inline void each_command(const Datagram &datagram, Visit visit)
{
    size_t at = datagram.header_size;
    while (at < datagram.length) {
        size_t length = command_length(datagram.data + at, datagram.length - at);
        if (length == 0)
            return;
        visit((const ENetProtocol *)(datagram.data + at), length);
        at += length;
    }
}

static inline unsigned command_number(const ENetProtocol *command)
{
    return command->header.command & ENET_PROTOCOL_COMMAND_MASK;
}

static inline bool is_acknowledgement(const ENetProtocol *command)
{
    return command_number(command) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
}

/*
 * Leaves in the host's receive buffer only the commands of the datagram for which
 * keep(command) holds, in their order, behind its header; how many are left.
 */
size_t keep_only(ENetHost *host, const Datagram &datagram, bool (*keep)(const ENetProtocol *command));

static inline bool same_address(const ENetAddress &a, const ENetAddress &b)
{
    return a.host == b.host && a.port == b.port;
}

#endif
