// Registration of the Network namespace: the Server and Client transports over ENet, the
// message kinds, and the classes of the objects that service hands out.
#include "network_enet.h"

namespace {

struct Method {
    const char *name;
    FeriteNativeFunction native;
    const char *signature;
    int is_static;
};

const Method server_methods[] = {
    {"start", game_engine_network_server_start, "n", 1},
    {"destroy", game_engine_network_server_destroy, "", 0},
    {"flush", game_engine_network_server_flush, "", 0},
    {"service", game_engine_network_server_service, "n", 0},
    {"send", game_engine_network_server_send, "os", 0},
};

const Method client_methods[] = {
    {"start", game_engine_network_client_start, "sn", 1},
    {"destroy", game_engine_network_client_destroy, "", 0},
    {"flush", game_engine_network_client_flush, "", 0},
    {"service", game_engine_network_client_service, "n", 0},
    {"send", game_engine_network_client_send, "s", 0},
};

/* Each class gets function objects of its own, all created before any is registered. */
template <size_t N>
void register_methods(FeriteScript *script, FeriteClass *klass, const Method (&methods)[N])
{
    FeriteFunction *created[N];
    for (size_t i = 0; i < N; i++)
        created[i] = ferite_create_external_function(script, methods[i].name, methods[i].native,
                                                     methods[i].signature);
    for (size_t i = 0; i < N; i++) {
        if (created[i] != NULL)
            ferite_register_class_function(script, klass, created[i], methods[i].is_static);
    }
}

void register_constant(FeriteScript *script, FeriteNamespace *network, const char *name, long value)
{
    FeriteVariable *constant = ferite_create_number_long_variable(script, name, value, FE_ALLOC);
    if (constant != NULL)
        ferite_register_ns_variable(script, network, name, constant);
}

}

extern "C" void game_engine_network_init(FeriteScript *script)
{
    // A script that took the name Network for something other than a namespace gets
    // nothing; where one of the classes cannot be registered its methods are left out.
    FeriteNamespace *network = find_or_register_namespace(script, "Network");
    if (network == NULL)
        return;
    FeriteClass *server = ferite_register_inherited_class(script, network, "Server", NULL);
    FeriteClass *client = ferite_register_inherited_class(script, network, "Client", NULL);
    register_constant(script, network, "MESSAGE_DATA", ENET_EVENT_TYPE_RECEIVE);
    register_constant(script, network, "MESSAGE_CONNECT", ENET_EVENT_TYPE_CONNECT);
    register_constant(script, network, "MESSAGE_DISCONNECT", ENET_EVENT_TYPE_DISCONNECT);
    ferite_register_inherited_class(script, network, "Peer", NULL);
    ferite_register_inherited_class(script, network, "ConnectMessage", NULL);
    ferite_register_inherited_class(script, network, "DisconnectMessage", NULL);
    ferite_register_inherited_class(script, network, "DataMessage", NULL);
    if (server != NULL)
        register_methods(script, server, server_methods);
    if (client != NULL)
        register_methods(script, client, client_methods);
}
