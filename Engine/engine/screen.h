/*
 * screen.h - the display surface: Engine.setScreen (screen.cpp) opens it, and the natives
 * that draw (images, shapes, text) draw onto it.
 */
#ifndef GAME_ENGINE_SCREEN_H
#define GAME_ENGINE_SCREEN_H

#include <SDL.h>

/* Owned by SDL; NULL until setScreen succeeds, and again after a setScreen that failed. */
extern SDL_Surface *screen;

#endif
