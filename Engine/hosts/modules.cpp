// The native modules every script of the programs gets, in the order they register.
#include "engine.h"
#include "host.h"

void register_modules(FeriteScript *script)
{
    register_core_library(script);
    game_engine_init(script);
}
