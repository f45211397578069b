/*
 * natives.h - the one header a native includes for the toolkit: the results natives
 * return, the number conversions, the registration tables, the objects natives build and
 * the handle objects (see docs/natives.md).
 */
#ifndef GAME_NATIVES_H
#define GAME_NATIVES_H

#include <ferite.h>
#include "handles.h"
#include "held.h"
#include "numbers.h"
#include "objects.h"
#include "registration.h"
#include "results.h"

#endif
