/*
 * game_server_sdk.h - what the Network namespace's calls for a fleet (Network.agones...)
 * ask of the program. The server program run by Agones hands over its client of the SDK
 * server (hosts/agones.cpp); elsewhere (the game, a server outside a fleet) there is none,
 * and the calls say so by their results.
 */
#ifndef GAME_GAME_SERVER_SDK_H
#define GAME_GAME_SERVER_SDK_H

#include <string>
#include <utility>
#include <vector>

/* One call of the SDK server's, asked for by the script. */
struct SdkCall {
    enum Kind { READY, ALLOCATE, RESERVE, SHUTDOWN, LABEL, ANNOTATION, PLAYER_CONNECT, PLAYER_DISCONNECT };
    Kind kind;
    std::string key;   /* a label's or an annotation's key; a player's ID */
    std::string value; /* a label's or an annotation's value */
    long seconds;      /* how long a reservation holds */
};

/* The game server as the SDK server last described it. */
struct SdkGameServer {
    std::string name;
    std::string state;
    std::string address;
    std::vector<std::pair<std::string, long>> ports;
    std::vector<std::pair<std::string, std::string>> labels;
    std::vector<std::pair<std::string, std::string>> annotations;
    std::vector<std::string> players;
};

struct GameServerSdk {
    /* Queues the call, which the client makes on a thread of its own, in the order asked;
     * called on the script's thread and returns at once. */
    void (*call)(const SdkCall &call);
    /* The game server as last heard of; false while nothing has been heard. */
    bool (*game_server)(SdkGameServer *into);
};

/* The SDK client the calls use from now on; NULL for none. */
void network_use_sdk(const GameServerSdk *sdk);

#endif
