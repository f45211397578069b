// The KEY_ constants of the Engine namespace.
#include "natives.h"

extern "C" void game_engine_key_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
}
