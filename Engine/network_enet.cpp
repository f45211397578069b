// The Network namespace over ENet.
#include "natives.h"

extern "C" void game_engine_network_init(FeriteScript *script)
{
}
