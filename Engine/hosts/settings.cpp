// The server program's settings from the environment (settings.h).
#include <errno.h>
#include <stdlib.h>
#include "settings.h"

// Parses an environment variable as a decimal long; *value changes only on SETTING_GIVEN, so a
// caller's preset default survives the other results.
SettingFound number_setting(const char *name, long low, long high, long *value, const char **text)
{
    *text = getenv(name);
    if (*text == NULL)
        return SETTING_UNSET;
    char *end;
    // strtol sets errno on overflow but never clears it.
    errno = 0;
    long number = strtol(*text, &end, 10);
    // Empty text leaves end at its terminator too, so it needs its own test; "80x" stops at the x.
    if (**text == '\0' || *end != '\0' || errno != 0 || number < low || number > high)
        return SETTING_WRONG;
    *value = number;
    return SETTING_GIVEN;
}
