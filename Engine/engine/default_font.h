/*
 * default_font.h - the file of the font Engine.loadDefaultFont opens (default_font.cpp).
 */
#ifndef GAME_DEFAULT_FONT_H
#define GAME_DEFAULT_FONT_H

const char *default_font_path();

#endif
