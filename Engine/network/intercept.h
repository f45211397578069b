/*
 * intercept.h - what a server's intercept callback (intercept.cpp) hands a received
 * datagram to before ENet reads it: the connection requests and their acknowledgements
 * (handshakes.cpp), and each connection's allowance (allowance.cpp).
 */
#ifndef GAME_NETWORK_INTERCEPT_H
#define GAME_NETWORK_INTERCEPT_H

#include "datagram.h"
#include "network.h"

/* A server's requests waiting for their acknowledgement; NULL when none can be made. */
Handshakes *new_handshakes(void);
void delete_handshakes(Handshakes *handshakes);

/* Answers a connection request, without a slot, when it may have one. */
void answer_request(NetworkServer *server, const Datagram &datagram);

/*
 * A datagram that names a slot which is no connection of its sender's. True when it
 * acknowledged an answer to the sender's request: the slot is then the sender's
 * connection, the event (or, without one, the server's list of connections to report)
 * its connect event, and ENet is to read what else the datagram holds as the
 * connection's.
 */
bool take_acknowledgement(NetworkServer *server, const Datagram &datagram, ENetEvent *event);

/*
 * Whether ENet is to read a datagram of a connected peer: a peer with as many messages
 * waiting for the script as it may have gets only its commands without data read (the
 * datagram is cut down to them), and its ENet sends the data again later.
 */
bool within_allowance(NetworkServer *server, const ENetPeer *peer, const Datagram &datagram);

#endif
