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
    } else if (!SDL_PollEvent(&event)) {
        return result_null_object(script);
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
    // The values are SDL's own event types and button number, which the event fields carry.
    static const NativeConstant constants[] = {
        {"EVENT_KEYDOWN", SDL_KEYDOWN},
        {"EVENT_KEYUP", SDL_KEYUP},
        {"EVENT_MOUSEBUTTONDOWN", SDL_MOUSEBUTTONDOWN},
        {"EVENT_MOUSEBUTTONUP", SDL_MOUSEBUTTONUP},
        {"EVENT_MOUSEMOTION", SDL_MOUSEMOTION},
        {"EVENT_QUIT", SDL_QUIT},
        {"BUTTON_LEFT", SDL_BUTTON_LEFT},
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
