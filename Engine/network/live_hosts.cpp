// The ENet hosts of the script's servers and clients, so that the program can take leave
// of their peers when a signal ends the run, and the wait of service, which such a run
// cuts short.
//
// A run that is stopped lets go of its objects as it unwinds, and a Server or Client let
// go of is destroyed with its host at once, its peers untold. So once the program means
// to take its leave, the hosts of such objects are kept, for the goodbye, until it is said.
#include <signal.h>
#include <algorithm>
#include <vector>
#include "network.h"

// A service wait is taken in slices of this many milliseconds: ENet waits out its whole
// time-out through a signal, and a run that is asked to stop should not.
static const enet_uint32 SERVICE_SLICE_MS = 10;
// How long the peers have to acknowledge the program's goodbye: at least long enough for
// a packet lost on a fast link to be sent again, and a second at most.
static const enet_uint32 FAREWELL_LEAST_MS = 50;
static const enet_uint32 FAREWELL_MS = 1000;

static std::vector<ENetHost *> live;
static std::vector<ENetHost *> kept;
static volatile sig_atomic_t keeping = 0;

void network_host_opened(ENetHost *host)
{
    live.push_back(host);
}

void network_host_close(ENetHost *host)
{
    live.erase(std::remove(live.begin(), live.end(), host), live.end());
    if (keeping)
        kept.push_back(host);
    else
        enet_host_destroy(host);
}

extern "C" void network_keep_hosts_for_farewell(void)
{
    keeping = 1;
}

NATIVE_HOT int network_service(FeriteScript *script, ENetHost *host, ENetEvent *event, enet_uint32 timeout)
{
    enet_uint32 started = enet_time_get();
    enet_uint32 left = timeout;
    for (;;) {
        int result = enet_host_service(host, event, left < SERVICE_SLICE_MS ? left : SERVICE_SLICE_MS);
        if (result != 0 || left <= SERVICE_SLICE_MS || ferite_script_stopping(script))
            return result;
        enet_uint32 waited = enet_time_get() - started;
        left = waited < timeout ? timeout - waited : 0;
    }
}

/*
 * How long a peer has to acknowledge the goodbye: three of ENet's resends of it, each
 * after the peer's round trip and four times its variation, as ENet measured them, and
 * doubling from one to the next. A player who has already gone (one whose game quit,
 * which sends no goodbye of its own) never answers; a live one answers in its first
 * round trip or two, so the farewell waits about as long as the slowest live peer needs.
 */
static enet_uint32 farewell_wait(const ENetPeer *peer)
{
    enet_uint32 resend = peer->roundTripTime + 4 * peer->roundTripTimeVariance;
    enet_uint32 wait = 7 * resend;
    return wait < FAREWELL_LEAST_MS ? FAREWELL_LEAST_MS : wait > FAREWELL_MS ? FAREWELL_MS : wait;
}

struct Farewell {
    ENetPeer *peer;
    enet_uint32 until;
};

// Drops the peers that have acknowledged, and tells those whose time is up once more,
// without waiting; true while some are left to wait for.
static bool waiting(std::vector<Farewell> &farewells, enet_uint32 now)
{
    size_t kept = 0;
    for (Farewell farewell : farewells) {
        if (farewell.peer->state != ENET_PEER_STATE_DISCONNECTING)
            continue;
        if ((int32_t)(farewell.until - now) <= 0)
            enet_peer_disconnect_now(farewell.peer, 0);
        else
            farewells[kept++] = farewell;
    }
    farewells.resize(kept);
    return kept > 0;
}

extern "C" int network_disconnect_everyone(void)
{
    std::vector<ENetHost *> hosts = live;
    hosts.insert(hosts.end(), kept.begin(), kept.end());
    std::vector<Farewell> farewells;
    enet_uint32 now = enet_time_get();
    for (ENetHost *host : hosts) {
        for (size_t i = 0; i < host->peerCount; i++) {
            ENetPeer *peer = &host->peers[i];
            if (peer->state == ENET_PEER_STATE_CONNECTED) {
                enet_peer_disconnect(peer, 0);
                farewells.push_back({peer, now + farewell_wait(peer)});
            }
        }
        enet_host_flush(host);
    }
    int told = (int)farewells.size();
    // Each peer gets its DisconnectMessage when the goodbye reaches it; the hosts are
    // serviced until every peer has acknowledged it or had its time.
    while (waiting(farewells, enet_time_get())) {
        for (ENetHost *host : hosts) {
            ENetEvent event;
            while (enet_host_service(host, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
        }
    }
    for (ENetHost *host : kept)
        enet_host_destroy(host);
    kept.clear();
    keeping = 0;
    return told;
}
