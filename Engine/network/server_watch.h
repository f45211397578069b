/*
 * server_watch.h - lets a host follow the script's servers, so that the server program can
 * tell a supervisor outside the process (Agones) that the script listens and that it still
 * serves the network. Both calls come on the script's thread and must return at once.
 */
#ifndef GAME_SERVER_WATCH_H
#define GAME_SERVER_WATCH_H

struct NetworkServerWatch {
    void (*listening)(void);    /* a Server.start took its port */
    void (*serviced)(void);     /* a Server's service was called */
};

/* Calls the watch's functions from now on; NULL, or a NULL member, calls nothing. */
void network_watch_servers(const NetworkServerWatch *watch);

#endif
