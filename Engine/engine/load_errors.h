/*
 * load_errors.h - what a loader says when a file does not load (load_errors.cpp).
 *
 * Every loader calls begin_load before it asks the library for a file, and
 * report_load_failure(what, file) when nothing came back: "image", "font", "sound" or
 * "music", and the file name as the library was given it.
 */
#ifndef GAME_ENGINE_LOAD_ERRORS_H
#define GAME_ENGINE_LOAD_ERRORS_H

void begin_load();
void report_load_failure(const char *what, const char *file);

#endif
