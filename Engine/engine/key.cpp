// The KEY_ constants of the Engine namespace: SDL 1.2's key symbols under SDL's own names.
#include <SDL.h>
#include "natives.h"

namespace {

// Name and value both come from SDL's header, so neither can drift from the other.
#define KEY(symbol) {"KEY_" #symbol, SDLK_##symbol}

// Every key symbol but SDLK_UNKNOWN, the WORLD_ keys, COMPOSE and UNDO, by ascending value.
const NativeConstant key_constants[] = {
    KEY(BACKSPACE), KEY(TAB), KEY(CLEAR), KEY(RETURN), KEY(PAUSE), KEY(ESCAPE), KEY(SPACE),
    KEY(EXCLAIM), KEY(QUOTEDBL), KEY(HASH), KEY(DOLLAR), KEY(AMPERSAND), KEY(QUOTE), KEY(LEFTPAREN),
    KEY(RIGHTPAREN), KEY(ASTERISK), KEY(PLUS), KEY(COMMA), KEY(MINUS), KEY(PERIOD), KEY(SLASH),
    KEY(0), KEY(1), KEY(2), KEY(3), KEY(4), KEY(5), KEY(6), KEY(7), KEY(8), KEY(9), KEY(COLON),
    KEY(SEMICOLON), KEY(LESS), KEY(EQUALS), KEY(GREATER), KEY(QUESTION), KEY(AT), KEY(LEFTBRACKET),
    KEY(BACKSLASH), KEY(RIGHTBRACKET), KEY(CARET), KEY(UNDERSCORE), KEY(BACKQUOTE), KEY(a), KEY(b),
    KEY(c), KEY(d), KEY(e), KEY(f), KEY(g), KEY(h), KEY(i), KEY(j), KEY(k), KEY(l), KEY(m), KEY(n),
    KEY(o), KEY(p), KEY(q), KEY(r), KEY(s), KEY(t), KEY(u), KEY(v), KEY(w), KEY(x), KEY(y), KEY(z),
    KEY(DELETE), KEY(KP0), KEY(KP1), KEY(KP2), KEY(KP3), KEY(KP4), KEY(KP5), KEY(KP6), KEY(KP7),
    KEY(KP8), KEY(KP9), KEY(KP_PERIOD), KEY(KP_DIVIDE), KEY(KP_MULTIPLY), KEY(KP_MINUS),
    KEY(KP_PLUS), KEY(KP_ENTER), KEY(KP_EQUALS), KEY(UP), KEY(DOWN), KEY(RIGHT), KEY(LEFT),
    KEY(INSERT), KEY(HOME), KEY(END), KEY(PAGEUP), KEY(PAGEDOWN), KEY(F1), KEY(F2), KEY(F3),
    KEY(F4), KEY(F5), KEY(F6), KEY(F7), KEY(F8), KEY(F9), KEY(F10), KEY(F11), KEY(F12), KEY(F13),
    KEY(F14), KEY(F15), KEY(NUMLOCK), KEY(CAPSLOCK), KEY(SCROLLOCK), KEY(RSHIFT), KEY(LSHIFT),
    KEY(RCTRL), KEY(LCTRL), KEY(RALT), KEY(LALT), KEY(RMETA), KEY(LMETA), KEY(LSUPER), KEY(RSUPER),
    KEY(MODE), KEY(HELP), KEY(PRINT), KEY(SYSREQ), KEY(BREAK), KEY(MENU), KEY(POWER), KEY(EURO),
};

#undef KEY

} // namespace

extern "C" void game_engine_key_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    register_constants(script, engine_namespace, key_constants);
}
