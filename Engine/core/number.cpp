// The Number namespace: rounding half away from zero, floor, and random integers in a range.
#include <math.h>
#include <stdlib.h>
#include "natives.h"

FE_NATIVE_FUNCTION(ferite_number_round)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    double sign = number < 0 ? -1.0 : 1.0;
    return result_int(script, number_to_i32(number + sign * 0.5));
}

FE_NATIVE_FUNCTION(ferite_number_floor)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    return result_float(script, floor(number));
}

/*
 * The draw comes first so that every call advances the generator once, whatever the bounds.
 * The span is worked out in 64 bits: a span of 0, or one beyond 32 bits, has no remainder to
 * take and gives min. A reversed range (negative span) can push the sum past 32 bits; the
 * result then keeps its low 32 bits.
 */
FE_NATIVE_FUNCTION(ferite_number_random)
{
    double min_number = 0, max_number = 0;
    ferite_get_parameters(params, 2, &min_number, &max_number);
    int64_t drawn = rand();
    int64_t min = number_to_i32(min_number);
    int64_t max = number_to_i32(max_number);
    int64_t span = max - min + 1;
    if (span == 0 || span > INT32_MAX || span < INT32_MIN)
        return result_int(script, (int32_t)min);
    return result_int(script, (int32_t)(uint32_t)(uint64_t)(drawn % span + min));
}

extern "C" void ferite_number_init(FeriteScript *script)
{
    static const NativeFunction natives[] = {
        {"round", ferite_number_round, "n"},
        {"floor", ferite_number_floor, "n"},
        {"random", ferite_number_random, "nn"},
    };
    register_functions(script, find_or_register_namespace(script, "Number"), natives);
}
