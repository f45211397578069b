// What the host fuzzer holds the natives to, so that an input runs in milliseconds, uses
// memory in megabytes, looks up no name beyond this machine and takes no port another
// program may be using. Each function here stands in for the library's own of the same
// name, which the natives then reach through it (the library's own is found with
// RTLD_NEXT); everything else of the natives runs as in the programs.
#include <atomic>
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <SDL.h>
#include <SDL_rotozoom.h>
#include <enet/enet.h>

namespace {

// Frames and rotated images of a megapixel at most; larger ones make an input slow, and a
// script holding a few gigabytes of them is not a fault of the natives.
const int64_t MOST_PIXELS = 1 << 20;
// The largest side setScreen takes.
const int LARGEST_SIDE = 16383;

// The script's thread, the one the fuzzer runs inputs on: SDL's own threads sleep as usual.
pthread_t script_thread = pthread_self();

// Milliseconds of ENet service waits passed over.
enet_uint32 waits_skipped = 0;
// Milliseconds of the script's delays passed over; SDL's threads read it through SDL_GetTicks.
std::atomic<Uint32> delays_skipped{0};

template <typename Function>
Function real(const char *name)
{
    return (Function)dlsym(RTLD_NEXT, name);
}

/*
 * Ports of the scripts' servers and clients, moved to a range of this process's own below
 * the system's ephemeral ports, where the free ports of tests running beside are found.
 */
enet_uint16 private_port(enet_uint16 port)
{
    return port == 0 ? 0 : (enet_uint16)(20000 + getpid() % 12 * 1000 + port % 1000);
}

} // namespace

extern "C" {

// Delays and frame waits pass at once, and SDL's clock moves on by the time they were to
// wait, as if they had: a delay the natives take in slices ends at once.
void SDL_Delay(Uint32 milliseconds)
{
    if (!pthread_equal(pthread_self(), script_thread))
        real<void (*)(Uint32)>("SDL_Delay")(milliseconds);
    else
        delays_skipped += milliseconds;
}

Uint32 SDL_GetTicks(void)
{
    return real<Uint32 (*)(void)>("SDL_GetTicks")() + delays_skipped;
}

// Services take what has arrived without waiting for more, and ENet's clock moves on by
// the time they were to wait, as if they had: a wait the natives take in slices ends at
// once, and connections time out as they would have.
enet_uint32 enet_time_get(void)
{
    return real<enet_uint32 (*)(void)>("enet_time_get")() + waits_skipped;
}

int enet_host_service(ENetHost *host, ENetEvent *event, enet_uint32 timeout)
{
    waits_skipped += timeout;
    return real<int (*)(ENetHost *, ENetEvent *, enet_uint32)>("enet_host_service")(host, event, 0);
}

// Dotted addresses and localhost only: nothing is asked of a name server.
int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    struct addrinfo numeric;
    memset(&numeric, 0, sizeof numeric);
    if (hints != NULL)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (node != NULL && strcmp(node, "localhost") == 0)
        node = "127.0.0.1";
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    return real<Lookup>("getaddrinfo")(node, service, &numeric, result);
}

// Servers listen on the loopback interface alone, on their private port.
ENetHost *enet_host_create(const ENetAddress *address, size_t peers, size_t channels, enet_uint32 incoming,
                           enet_uint32 outgoing)
{
    ENetAddress local;
    if (address != NULL) {
        local.host = ENET_HOST_TO_NET_32(INADDR_LOOPBACK);
        local.port = private_port(address->port);
        address = &local;
    }
    using Create = ENetHost *(*)(const ENetAddress *, size_t, size_t, enet_uint32, enet_uint32);
    return real<Create>("enet_host_create")(address, peers, channels, incoming, outgoing);
}

// Clients reach whatever listens on the loopback interface at the private port: a server of
// the same script, or no one.
ENetPeer *enet_host_connect(ENetHost *host, const ENetAddress *address, size_t channels, enet_uint32 data)
{
    ENetAddress moved;
    moved.host = ENET_HOST_TO_NET_32(INADDR_LOOPBACK);
    moved.port = private_port(address->port);
    using Connect = ENetPeer *(*)(ENetHost *, const ENetAddress *, size_t, enet_uint32);
    return real<Connect>("enet_host_connect")(host, &moved, channels, data);
}

// Only sizes setScreen lets through are held to the limit: one it should have refused reaches
// SDL as it is, so that the fault shows.
SDL_Surface *SDL_SetVideoMode(int width, int height, int bits, Uint32 flags)
{
    if (width <= LARGEST_SIDE && height <= LARGEST_SIDE && (int64_t)width * height > MOST_PIXELS)
        return NULL;
    return real<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode")(width, height, bits, flags);
}

SDL_Surface *rotozoomSurfaceXY(SDL_Surface *source, double angle, double zoom_x, double zoom_y, int smooth)
{
    int width = 0, height = 0;
    rotozoomSurfaceSizeXY(source->w, source->h, angle, zoom_x, zoom_y, &width, &height);
    if ((int64_t)width * height > MOST_PIXELS)
        return NULL;
    using Rotozoom = SDL_Surface *(*)(SDL_Surface *, double, double, double, int);
    return real<Rotozoom>("rotozoomSurfaceXY")(source, angle, zoom_x, zoom_y, smooth);
}

} // extern "C"
