// Registration of the Engine namespace: its event constants, functions and event classes,
// then the key constants, the Image class and the Network namespace.
#include "engine_module.h"

SDL_Surface *screen = NULL;
Mix_Music *music = NULL;

namespace {

struct Constant {
    const char *name;
    long value;
};

// The values are SDL's own event types and button number, which the event fields carry.
const Constant event_constants[] = {
    {"EVENT_KEYDOWN", SDL_KEYDOWN},
    {"EVENT_KEYUP", SDL_KEYUP},
    {"EVENT_MOUSEBUTTONDOWN", SDL_MOUSEBUTTONDOWN},
    {"EVENT_MOUSEBUTTONUP", SDL_MOUSEBUTTONUP},
    {"EVENT_MOUSEMOTION", SDL_MOUSEMOTION},
    {"EVENT_QUIT", SDL_QUIT},
    {"BUTTON_LEFT", SDL_BUTTON_LEFT},
};

const NativeEntry engine_functions[] = {
    {"sin", game_engine_sin, "n"},
    {"cos", game_engine_cos, "n"},
    {"printLine", game_engine_print_line, "s"},
    {"setScreen", game_engine_set_screen, "nnn"},
    {"clearScreen", game_engine_clear_screen, ""},
    {"updateScreen", game_engine_update_screen, ""},
    {"nextEvent", game_engine_next_event, ""},
    {"currentTime", game_engine_current_time, ""},
    {"loadImage", game_engine_load_image, "sn"},
    {"drawImage", game_engine_draw_image, "onnnnnn"},
    {"screenWidth", game_engine_screen_width, ""},
    {"screenHeight", game_engine_screen_height, ""},
    {"currentWorkingDirectory", game_engine_current_working_directory, ""},
    {"drawRectangle", game_engine_draw_rectangle, "nnnnnnn"},
    {"playSound", game_engine_play_sound, "s"},
    {"stopMusic", game_engine_stop_music, ""},
};

const char *const event_classes[] = {"KeyboardEvent", "MouseButtonEvent", "MouseMotionEvent", "QuitEvent"};

const size_t constant_count = sizeof event_constants / sizeof event_constants[0];

} // namespace

extern "C" void game_engine_init(FeriteScript *script)
{
    // A script that took the name Engine for something other than a namespace gets no
    // Engine at all, but still its Network.
    FeriteNamespace *engine = find_or_register_namespace(script, "Engine");
    if (engine != NULL) {
        FeriteVariable *constants[constant_count];
        for (size_t i = 0; i < constant_count; i++)
            constants[i] = ferite_create_number_long_variable(script, event_constants[i].name,
                                                              event_constants[i].value, FE_ALLOC);
        for (const char *name : event_classes)
            ferite_register_inherited_class(script, engine, name, NULL);
        for (size_t i = 0; i < constant_count; i++) {
            if (constants[i] != NULL)
                ferite_register_ns_variable(script, engine, event_constants[i].name, constants[i]);
        }
        register_ns_functions(script, engine, engine_functions);
        game_engine_key_init(script, engine);
        game_engine_image_init(script, engine);
    }
    game_engine_network_init(script);
}
