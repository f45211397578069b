/*
 * agones.h - the server program's part in an Agones fleet. Agones runs its SDK server beside
 * each game server and names the port of its local HTTP interface in AGONES_SDK_HTTP_PORT.
 * Where that is set, the server program says ready once the script listens, sends health
 * while the script serves the network and asks for shutdown when the script's run ends.
 * Where it is not set, nothing happens.
 */
#ifndef GAME_AGONES_H
#define GAME_AGONES_H

/* Before the script runs: starts following its servers for Agones, if Agones is there. */
void agones_start(void);

/* After the script's run: asks Agones for shutdown and stops following. */
void agones_finish(void);

#endif
