/*
 * settings.h - the server program's settings from the environment (a Pod's or a Fleet's
 * env, podman's -e, a shell), each read once at start.
 */
#ifndef GAME_SETTINGS_H
#define GAME_SETTINGS_H

enum SettingFound { SETTING_UNSET, SETTING_GIVEN, SETTING_WRONG };

/*
 * The whole number from low to high that the variable holds, in *value, with
 * SETTING_GIVEN; SETTING_UNSET where the variable is not set, and SETTING_WRONG, its text in
 * *text for the caller's report, where it holds anything else.
 */
SettingFound number_setting(const char *name, long low, long high, long *value, const char **text);

#endif
