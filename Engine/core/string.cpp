// The String namespace: byte-level length, byte/number conversion, number parsing, case,
// searching, splitting, trimming, replacing and repeating. Every function works on bytes, NUL
// bytes included.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "natives.h"

FE_NATIVE_FUNCTION(ferite_string_length)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    return result_int(script, (int32_t)string->length);
}

FE_NATIVE_FUNCTION(ferite_string_byte_to_number)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    if (string->length == 0)
        return result_int(script, -1);
    return result_int(script, (unsigned char)string->data[0]);
}

FE_NATIVE_FUNCTION(ferite_string_number_to_byte)
{
    double number = 0;
    ferite_get_parameters(params, 1, &number);
    int32_t value = number_to_i32(number);
    FeriteString *bytes;
    if (value >= 0 && value <= 255) {
        char byte = (char)value;
        bytes = ferite_str_new(script, &byte, 1, FE_CHARSET_DEFAULT);
    } else {
        bytes = ferite_str_new(script, NULL, 0, FE_CHARSET_DEFAULT);
    }
    FeriteVariable *result = result_string(script, bytes);
    ferite_str_destroy(script, bytes);
    return result;
}

/*
 * Text that reads wholly as a 32-bit integer gives an integer; anything else is read as a
 * double, trailing text ignored. errno is cleared before each parse so that an overflow in
 * an earlier call cannot leak into this one.
 */
FE_NATIVE_FUNCTION(ferite_string_to_number)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    if (string->length == 0)
        return result_int(script, 0);

    char *end = NULL;
    errno = 0;
    long integer = strtol(string->data, &end, 0);
    // long is 64 bits here, so the 32-bit range is tested by hand as well.
    int out_of_range = errno == ERANGE || integer < INT32_MIN || integer > INT32_MAX;
    if (!out_of_range && *end == '\0')
        return result_int(script, (int32_t)integer);

    errno = 0;
    double real = strtod(string->data, NULL);
    if (errno != ERANGE)
        return result_float(script, real);
    return result_int(script, 0);
}

namespace {

/*
 * A copy of the string as a result of the given name, the letters from `first` to `last`
 * moved to the other case. Only the 26 ASCII letters change: the bytes carry no character
 * set, so nothing above 0x7F is a letter.
 */
FeriteVariable *case_changed(FeriteScript *script, const FeriteString *string, const char *name, char first, char last)
{
    FeriteVariable *result = native_result(ferite_create_string_variable(script, name, (FeriteString *)string, FE_ALLOC));
    if (result == NULL)
        return NULL;
    FeriteString *copy = VAS(result);
    for (unsigned int i = 0; i < copy->length; i++) {
        if (copy->data[i] >= first && copy->data[i] <= last)
            copy->data[i] = (char)(copy->data[i] ^ 0x20);
    }
    return result;
}

// The position of the first `what` in `text` at or after `from`, or -1; an empty `what` is found at once.
long find_bytes(const FeriteString *text, const FeriteString *what, size_t from)
{
    if (what->length == 0)
        return from <= text->length ? (long)from : -1;
    if (text->length < what->length)
        return -1;
    for (size_t at = from; at + what->length <= text->length; at++) {
        if (memcmp(text->data + at, what->data, what->length) == 0)
            return (long)at;
    }
    return -1;
}

/*
 * A string result of exactly `length` bytes for the native to fill, or NULL after raising
 * the catchable "String too long" that joining strings past the engine's limit raises.
 */
FeriteVariable *string_of_length(FeriteScript *script, size_t length)
{
    FeriteVariable *result =
        ferite_create_string_variable_from_ptr(script, RESULT_STRING, NULL, length, FE_CHARSET_DEFAULT, FE_ALLOC);
    if (result == NULL)
        ferite_error(script, 0, "String too long");
    return native_result(result);
}

FeriteVariable *bytes_result(FeriteScript *script, const char *bytes, size_t length)
{
    FeriteVariable *result = string_of_length(script, length);
    if (result == NULL)
        return result_void(script);
    memcpy(VAS(result)->data, bytes, length);
    return result;
}

void append_piece(FeriteScript *script, FeriteUnifiedArray *pieces, const char *bytes, size_t length)
{
    HeldVariable piece(script, ferite_create_string_variable_from_ptr(script, "piece", NULL, length,
                                                                      FE_CHARSET_DEFAULT, FE_ALLOC));
    memcpy(VAS(piece.get())->data, bytes, length);
    ferite_uarray_insert(script, pieces, pieces->size, piece.get(), NULL);
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

FE_NATIVE_FUNCTION(ferite_string_to_lower)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    return case_changed(script, string, "string:toLower", 'A', 'Z');
}

FE_NATIVE_FUNCTION(ferite_string_to_upper)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    return case_changed(script, string, RESULT_STRING, 'a', 'z');
}

FE_NATIVE_FUNCTION(ferite_string_index)
{
    FeriteString *string = NULL, *what = NULL;
    ferite_get_parameters(params, 2, &string, &what);
    // Strings reach 4 GB, past a 32-bit position.
    return native_result(ferite_create_number_long_variable(script, RESULT_INT, find_bytes(string, what, 0), FE_ALLOC));
}

/*
 * The pieces between the delimiters, so n delimiters give n + 1 pieces (the empty string
 * gives one empty piece). An empty delimiter splits into single bytes.
 */
FE_NATIVE_FUNCTION(ferite_string_to_array)
{
    FeriteString *string = NULL, *delimiter = NULL;
    ferite_get_parameters(params, 2, &string, &delimiter);
    HeldVariable pieces(script, ferite_create_uarray_variable(script, RESULT_ARRAY, 0, FE_ALLOC));
    FeriteUnifiedArray *into = VAUA(pieces.get());
    if (delimiter->length == 0) {
        for (size_t i = 0; i < string->length; i++)
            append_piece(script, into, string->data + i, 1);
        return native_result(pieces.release());
    }
    for (size_t start = 0;;) {
        long found = find_bytes(string, delimiter, start);
        size_t end = found < 0 ? string->length : (size_t)found;
        append_piece(script, into, string->data + start, end - start);
        if (found < 0)
            break;
        start = end + delimiter->length;
    }
    return native_result(pieces.release());
}

FE_NATIVE_FUNCTION(ferite_string_trim)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    size_t start = 0, end = string->length;
    while (start < end && is_space(string->data[start]))
        start++;
    while (end > start && is_space(string->data[end - 1]))
        end--;
    return bytes_result(script, string->data + start, end - start);
}

// Every occurrence, left to right, none overlapping; an empty `what` replaces nothing.
FE_NATIVE_FUNCTION(ferite_string_replace)
{
    FeriteString *string = NULL, *what = NULL, *with = NULL;
    ferite_get_parameters(params, 3, &string, &what, &with);
    if (what->length == 0)
        return bytes_result(script, string->data, string->length);
    size_t count = 0;
    for (long at = find_bytes(string, what, 0); at >= 0; at = find_bytes(string, what, (size_t)at + what->length))
        count++;
    // Worked out in 64 bits, so a result past the engine's limit is refused before it is made.
    size_t length = string->length - count * what->length + count * (size_t)with->length;
    FeriteVariable *result = string_of_length(script, length);
    if (result == NULL)
        return result_void(script);
    char *out = VAS(result)->data;
    size_t from = 0;
    for (long at = find_bytes(string, what, 0); at >= 0; at = find_bytes(string, what, from)) {
        memcpy(out, string->data + from, (size_t)at - from);
        out += (size_t)at - from;
        memcpy(out, with->data, with->length);
        out += with->length;
        from = (size_t)at + what->length;
    }
    memcpy(out, string->data + from, string->length - from);
    return result;
}

FE_NATIVE_FUNCTION(ferite_string_repeat)
{
    FeriteString *string = NULL;
    double times_number = 0;
    ferite_get_parameters(params, 2, &string, &times_number);
    int32_t times = number_to_i32(times_number);
    if (times <= 0 || string->length == 0)
        return bytes_result(script, "", 0);
    FeriteVariable *result = string_of_length(script, (size_t)string->length * (size_t)times);
    if (result == NULL)
        return result_void(script);
    for (int32_t i = 0; i < times; i++)
        memcpy(VAS(result)->data + (size_t)i * string->length, string->data, string->length);
    return result;
}

extern "C" void ferite_string_init(FeriteScript *script)
{
    static const NativeFunction natives[] = {
        {"length", ferite_string_length, "s"},
        {"byteToNumber", ferite_string_byte_to_number, "s"},
        {"numberToByte", ferite_string_number_to_byte, "n"},
        {"toNumber", ferite_string_to_number, "s"},
        {"toLower", ferite_string_to_lower, "s"},
        {"toUpper", ferite_string_to_upper, "s"},
        {"index", ferite_string_index, "ss"},
        {"toArray", ferite_string_to_array, "ss"},
        {"trim", ferite_string_trim, "s"},
        {"replace", ferite_string_replace, "sss"},
        {"repeat", ferite_string_repeat, "sn"},
    };
    register_functions(script, find_or_register_namespace(script, "String"), natives);
}
