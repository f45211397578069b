/*
 * numbers.h - script numbers (always doubles to a native) as the integer widths the
 * libraries want: truncated toward zero, then narrowed to the receiving width.
 *
 * Values outside the intermediate range (and NaN) saturate, so no conversion is ever
 * undefined behaviour: NaN gives 0, too large gives the maximum, too small the minimum of
 * the intermediate type.
 */
#ifndef GAME_NATIVES_NUMBERS_H
#define GAME_NATIVES_NUMBERS_H

#include <stdint.h>

static inline int64_t number_to_i64(double d)
{
    if (d != d) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)d;
}
/* Array indexes, screen sizes, flags. */
static inline int32_t number_to_i32(double d)
{
    if (d != d) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return (int32_t)d;
}
/* Positions of rectangles. */
static inline int16_t number_to_i16(double d)
{
    if (d != d) return 0;
    if (d >= 32767.0) return INT16_MAX;
    if (d <= -32768.0) return INT16_MIN;
    return (int16_t)d;
}
/* Sizes of rectangles, ports: the low 16 bits of the 32-bit value. */
static inline uint16_t number_to_u16(double d) { return (uint16_t)((uint32_t)number_to_i32(d) & 0xFFFFu); }
/* Colour channels: the low 8 bits of the 16-bit value, so 300 is 44 and -1 is 255. */
static inline uint8_t number_to_u8(double d) { return (uint8_t)((uint16_t)number_to_i16(d) & 0xFFu); }
/* Colour keys, time-outs: the low 32 bits of the 64-bit value. */
static inline uint32_t number_to_u32(double d) { return (uint32_t)((uint64_t)number_to_i64(d) & 0xFFFFFFFFu); }

#endif
