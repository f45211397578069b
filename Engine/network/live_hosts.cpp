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
// How long the peers have to acknowledge the program's goodbye.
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

static bool all_gone(const std::vector<ENetHost *> &hosts)
{
    for (ENetHost *host : hosts)
        for (size_t i = 0; i < host->peerCount; i++)
            if (host->peers[i].state == ENET_PEER_STATE_DISCONNECTING)
                return false;
    return true;
}

extern "C" int network_disconnect_everyone(void)
{
    std::vector<ENetHost *> hosts = live;
    hosts.insert(hosts.end(), kept.begin(), kept.end());
    int told = 0;
    for (ENetHost *host : hosts) {
        for (size_t i = 0; i < host->peerCount; i++) {
            if (host->peers[i].state == ENET_PEER_STATE_CONNECTED) {
                enet_peer_disconnect(&host->peers[i], 0);
                told++;
            }
        }
        enet_host_flush(host);
    }
    // Each peer gets its DisconnectMessage when the goodbye reaches it; the hosts are
    // serviced until every peer has acknowledged it, or for a second at most.
    enet_uint32 until = enet_time_get() + FAREWELL_MS;
    while (!all_gone(hosts) && (int32_t)(until - enet_time_get()) > 0) {
        for (ENetHost *host : hosts) {
            ENetEvent event;
            while (enet_host_service(host, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
        }
    }
    // Whoever did not answer is told once more, without waiting.
    for (ENetHost *host : hosts)
        for (size_t i = 0; i < host->peerCount; i++)
            if (host->peers[i].state == ENET_PEER_STATE_DISCONNECTING)
                enet_peer_disconnect_now(&host->peers[i], 0);
    for (ENetHost *host : kept)
        enet_host_destroy(host);
    kept.clear();
    keeping = 0;
    return told;
}
