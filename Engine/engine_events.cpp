// Engine.nextEvent: one pending SDL event as a KeyboardEvent, MouseButtonEvent,
// MouseMotionEvent or QuitEvent object whose fields are attached one by one.
#include "engine_module.h"

namespace {

// Values are widened to long, so SDL's unsigned codes and its signed mouse offsets fit the same
// table.
struct Field {
    const char *name;
    long value;
};

// N is deduced from the array passed in, so each kind of event can list a different number of
// fields without a separate count to keep in step.
template <size_t N>
void attach_fields(FeriteScript *script, FeriteObject *object, const Field (&fields)[N])
{
    for (const Field &field : fields) {
        FeriteVariable *member = ferite_create_number_long_variable(script, field.name, field.value, FE_ALLOC);
        // A field whose variable could not be created is left out, and the rest are still
        // attached.
        if (member != NULL)
            ferite_object_set_var(script, object, field.name, member);
    }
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
        // An event of any other type is already off the queue by now, so it is dropped and the
        // script gets the same null object as for an empty queue.
        return NULL;
    }
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_next_event)
{
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return result_null_object(script);
    const char *name = class_name(event.type);
    // The classes are looked up where this function was found, which need not hold them.
    FeriteClass *klass = name != NULL ? engine_class_at(script, FE_CONTAINER_TO_NS, name) : NULL;
    FeriteVariable *result = klass != NULL ? ferite_build_object(script, klass) : NULL;
    if (result == NULL)
        return result_null_object(script);
    FeriteObject *object = VAO(result);
    // The variable can exist without an object in it; it is destroyed here because nothing else
    // holds it.
    if (object == NULL) {
        ferite_variable_destroy(script, result);
        return result_null_object(script);
    }

    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Press and release share a class, so only type tells them apart: 2 for SDL_KEYDOWN, 3 for
        // SDL_KEYUP.
        const Field fields[] = {{"type", event.type},
                                {"key", event.key.keysym.sym},
                                {"mod", event.key.keysym.mod},
                                {"unicode", event.key.keysym.unicode}};
        attach_fields(script, object, fields);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const Field fields[] = {{"type", event.type},
                                {"button", event.button.button},
                                {"x", event.button.x},
                                {"y", event.button.y}};
        attach_fields(script, object, fields);
        break;
    }
    case SDL_MOUSEMOTION: {
        // xrel and yrel are signed: a move from x 100 to x 90 gives xrel -10.
        const Field fields[] = {{"type", event.type},
                                {"x", event.motion.x},
                                {"y", event.motion.y},
                                {"xrel", event.motion.xrel},
                                {"yrel", event.motion.yrel}};
        attach_fields(script, object, fields);
        break;
    }
    // Only SDL_QUIT gets here, since types without a class name returned earlier.
    default: {
        const Field fields[] = {{"type", event.type}};
        attach_fields(script, object, fields);
        break;
    }
    }
    return native_result(result);
}
