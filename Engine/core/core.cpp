// The core library as a whole, in the order every program registers it.
#include "core.h"

void register_core_library(FeriteScript *script)
{
    ferite_array_init(script);
    ferite_string_init(script);
    ferite_number_init(script);
}
