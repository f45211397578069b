// Registration of the Network namespace: the Server and Client transports over ENet, the
// message kinds, and the classes of the objects that service hands out.
#include "network.h"

extern "C" void game_engine_network_init(FeriteScript *script)
{
    // A script that took the name Network for something other than a namespace gets
    // nothing; where one of the classes cannot be registered its methods are left out.
    FeriteNamespace *network = find_or_register_namespace(script, "Network");
    if (network == NULL)
        return;
    game_engine_network_server_init(script, network);
    game_engine_network_client_init(script, network);
    game_engine_network_message_init(script, network);
    game_engine_network_activity_init(script, network);
    game_engine_network_fleet_init(script, network);
}
