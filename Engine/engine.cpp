// Registration of the Engine namespace; the natives arrive with the screen, input and sound work.
#include "natives.h"

extern "C" void game_engine_init(FeriteScript *script)
{
    FeriteNamespace *engine = find_or_register_namespace(script, "Engine");
    game_engine_key_init(script, engine);
    game_engine_image_init(script, engine);
    game_engine_network_init(script);
}
