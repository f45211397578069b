// Engine.nextEvent: one pending SDL event as a KeyboardEvent, MouseButtonEvent,
// MouseMotionEvent or QuitEvent object whose fields are attached one by one, or the
// QuitEvent the program posts on a signal; the event classes and constants.
#include <signal.h>
#include <SDL.h>
#include "natives.h"

namespace {

struct Field {
    const char *name;
    long value;
};

template <size_t N>
void set_fields(FeriteScript *script, FeriteObject *object, const Field (&fields)[N])
{
    for (const Field &field : fields)
        set_member_int(script, object, field.name, field.value);
}

const char *class_name(Uint8 type)
{
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return "KeyboardEvent";
    case SDL_MOUSEMOTION:
        return "MouseMotionEvent";
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return "MouseButtonEvent";
    case SDL_QUIT:
        return "QuitEvent";
    default:
        return NULL;
    }
}

// Set by the program (from a signal handler) for a QuitEvent to come.
volatile sig_atomic_t quit_posted = 0;

// The modifier that a modifier key itself sets, or none for other keys.
SDLMod own_modifier(SDLKey key)
{
    switch (key) {
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    case SDLK_LMETA: return KMOD_LMETA;
    case SDLK_RMETA: return KMOD_RMETA;
    case SDLK_MODE: return KMOD_MODE;
    default: return KMOD_NONE;
    }
}

// Where the last motion event put the pointer; SDL 1.2 starts from the top left.
int pointer_x = 0, pointer_y = 0;

/*
 * Makes an event read the same from either SDL 1.2, the classic library or sdl12-compat
 * over SDL 2: a modifier key's press carries the modifiers held before it (sdl12-compat
 * counts the key itself), and a motion's xrel and yrel are its move from the last
 * motion (sdl12-compat reports none for the first motion after the pointer entered the
 * window). False for a motion that moves nothing, which SDL 1.2 never sends.
 */
bool as_sdl12_reports(SDL_Event &event)
{
    if (event.type == SDL_KEYDOWN)
        event.key.keysym.mod = (SDLMod)(event.key.keysym.mod & ~own_modifier(event.key.keysym.sym));
    if (event.type != SDL_MOUSEMOTION)
        return true;
    event.motion.xrel = (Sint16)(event.motion.x - pointer_x);
    event.motion.yrel = (Sint16)(event.motion.y - pointer_y);
    pointer_x = event.motion.x;
    pointer_y = event.motion.y;
    return event.motion.xrel != 0 || event.motion.yrel != 0;
}

} // namespace

extern "C" void game_engine_post_quit(void)
{
    quit_posted = 1;
}

FE_NATIVE_FUNCTION(game_engine_next_event)
{
    SDL_Event event;
    if (quit_posted) {
        quit_posted = 0;
        event.type = SDL_QUIT;
    } else {
        do {
            if (!SDL_PollEvent(&event))
                return result_null_object(script);
        } while (!as_sdl12_reports(event));
    }
    const char *name = class_name(event.type);
    // The classes are looked up where this function was found, which need not hold them.
    FeriteVariable *result = name != NULL ? build_object(script, find_class(script, FE_CONTAINER_TO_NS, name)) : NULL;
    if (result == NULL)
        return result_null_object(script);
    FeriteObject *object = VAO(result);

    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const Field fields[] = {{"type", event.type},
                                {"key", event.key.keysym.sym},
                                {"mod", event.key.keysym.mod},
                                {"unicode", event.key.keysym.unicode}};
        set_fields(script, object, fields);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const Field fields[] = {{"type", event.type},
                                {"button", event.button.button},
                                {"x", event.button.x},
                                {"y", event.button.y}};
        set_fields(script, object, fields);
        break;
    }
    case SDL_MOUSEMOTION: {
        const Field fields[] = {{"type", event.type},
                                {"x", event.motion.x},
                                {"y", event.motion.y},
                                {"xrel", event.motion.xrel},
                                {"yrel", event.motion.yrel}};
        set_fields(script, object, fields);
        break;
    }
    default: {
        const Field fields[] = {{"type", event.type}};
        set_fields(script, object, fields);
        break;
    }
    }
    return native_result(result);
}

void game_engine_events_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    // The values are SDL's own event types and button numbers, which the event fields carry.
    // A turn of the wheel comes as a press of its button and at once its release.
    static const NativeConstant constants[] = {
        {"EVENT_KEYDOWN", SDL_KEYDOWN},
        {"EVENT_KEYUP", SDL_KEYUP},
        {"EVENT_MOUSEBUTTONDOWN", SDL_MOUSEBUTTONDOWN},
        {"EVENT_MOUSEBUTTONUP", SDL_MOUSEBUTTONUP},
        {"EVENT_MOUSEMOTION", SDL_MOUSEMOTION},
        {"EVENT_QUIT", SDL_QUIT},
        {"BUTTON_LEFT", SDL_BUTTON_LEFT},
        {"BUTTON_MIDDLE", SDL_BUTTON_MIDDLE},
        {"BUTTON_RIGHT", SDL_BUTTON_RIGHT},
        {"BUTTON_WHEELUP", SDL_BUTTON_WHEELUP},
        {"BUTTON_WHEELDOWN", SDL_BUTTON_WHEELDOWN},
    };
    static const NativeFunction functions[] = {
        {"nextEvent", game_engine_next_event, ""},
    };
    // Records that nextEvent fills; they have no members of their own.
    static const char *const classes[] = {"KeyboardEvent", "MouseButtonEvent", "MouseMotionEvent", "QuitEvent"};
    for (const char *name : classes)
        register_class(script, engine_namespace, name);
    register_constants(script, engine_namespace, constants);
    register_functions(script, engine_namespace, functions);
}
