// The native modules every script of the programs gets, in the order they register.
#include "engine.h"
#include "host.h"

void register_modules(FeriteScript *script)
{
    ferite_array_init(script);
    ferite_string_init(script);
    ferite_number_init(script);
    game_engine_init(script);
}
