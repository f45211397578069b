// The String namespace: byte-level length, byte/number conversion, number parsing, lower-casing.
#include <errno.h>
#include <stdlib.h>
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

FE_NATIVE_FUNCTION(ferite_string_to_lower)
{
    FeriteString *string = NULL;
    ferite_get_parameters(params, 1, &string);
    FeriteVariable *result = native_result(ferite_create_string_variable(script, "string:toLower", string, FE_ALLOC));
    if (result == NULL)
        return NULL;
    // Only A-Z change: the bytes carry no character set, so nothing above 0x7F is a letter.
    FeriteString *copy = VAS(result);
    for (unsigned int i = 0; i < copy->length; i++) {
        if (copy->data[i] >= 'A' && copy->data[i] <= 'Z')
            copy->data[i] = (char)(copy->data[i] - 'A' + 'a');
    }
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
    };
    register_functions(script, find_or_register_namespace(script, "String"), natives);
}
