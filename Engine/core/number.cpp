// The Number namespace: rounding half away from zero, floor and ceiling, random integers in a
// range, absolute values, roots and powers, atan2, the smaller and larger of two, and pi.
#include <limits.h>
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

FE_NATIVE_FUNCTION(ferite_number_ceil)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    return result_float(script, ceil(number));
}

// An integer stays an integer, except the one whose absolute value an integer cannot hold.
FE_NATIVE_FUNCTION(ferite_number_abs)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    if (F_VAR_TYPE(params[0]) == F_VAR_LONG && VAI(params[0]) != LONG_MIN) {
        long whole = VAI(params[0]);
        return native_result(ferite_create_number_long_variable(script, RESULT_INT, whole < 0 ? -whole : whole, FE_ALLOC));
    }
    return result_float(script, fabs(number));
}

FE_NATIVE_FUNCTION(ferite_number_sqrt)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    return result_float(script, sqrt(number));
}

FE_NATIVE_FUNCTION(ferite_number_pow)
{
    double base = 0, exponent = 0;
    ferite_get_parameters(params, 2, &base, &exponent);
    return result_float(script, pow(base, exponent));
}

FE_NATIVE_FUNCTION(ferite_number_atan2)
{
    double y = 0, x = 0;
    ferite_get_parameters(params, 2, &y, &x);
    return result_float(script, atan2(y, x));
}

/*
 * min and max hand back the argument they pick as it is, an integer as an integer; with a
 * NaN the answer is NaN. Of two equal numbers the first is picked.
 */
FE_NATIVE_FUNCTION(ferite_number_min)
{
    double a = 0, b = 0;
    ferite_get_parameters(params, 2, &a, &b);
    return result_copy(script, params[b < a || isnan(b) ? 1 : 0]);
}

FE_NATIVE_FUNCTION(ferite_number_max)
{
    double a = 0, b = 0;
    ferite_get_parameters(params, 2, &a, &b);
    return result_copy(script, params[b > a || isnan(b) ? 1 : 0]);
}

FE_NATIVE_FUNCTION(ferite_number_pi)
{
    return result_float(script, M_PI);
}

extern "C" void ferite_number_init(FeriteScript *script)
{
    static const NativeFunction natives[] = {
        {"round", ferite_number_round, "n"},
        {"floor", ferite_number_floor, "n"},
        {"random", ferite_number_random, "nn"},
        {"ceil", ferite_number_ceil, "n"},
        {"abs", ferite_number_abs, "n"},
        {"sqrt", ferite_number_sqrt, "n"},
        {"pow", ferite_number_pow, "nn"},
        {"atan2", ferite_number_atan2, "nn"},
        {"min", ferite_number_min, "nn"},
        {"max", ferite_number_max, "nn"},
        {"pi", ferite_number_pi, ""},
    };
    register_functions(script, find_or_register_namespace(script, "Number"), natives);
}
