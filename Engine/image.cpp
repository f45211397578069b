// The Engine.Image class.
#include "natives.h"

extern "C" void game_engine_image_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
}
