// Text: SDL_gfx's built-in 8 x 8 font drawn straight onto the screen, and TrueType fonts
// (the Engine.Font class, SDL_ttf) loaded at a size, drawn anti-aliased and measured.
#include <string>
#include <vector>
#include <SDL_gfxPrimitives.h>
#include <SDL_ttf.h>
#include "default_font.h"
#include "load_errors.h"
#include "natives.h"
#include "screen.h"

namespace {

void close_font(void *font)
{
    TTF_CloseFont((TTF_Font *)font);
}

const HandleKind font_kind = {"Engine.Font", close_font};

TTF_Font *font_of(const FeriteObject *object)
{
    return (TTF_Font *)handle_of(object, font_kind);
}

// Point sizes past this make glyphs of many megabytes each; no screen shows them.
const int LARGEST_FONT_SIZE = 1000;
// SDL 1.2 keeps a surface's row length in 16 bits: four bytes a pixel leave 16383 pixels.
const int WIDEST_TEXT = 16383;

// The length of the UTF-8 sequence that byte c starts, 0 for a byte that starts none.
unsigned int sequence_length(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c < 0xE0)
        return 2;
    if (c >= 0xE0 && c < 0xF0)
        return 3;
    if (c >= 0xF0 && c < 0xF5)
        return 4;
    return 0;
}

/*
 * The text as SDL_ttf's 16-bit characters, ending in 0. The script's bytes are read as
 * UTF-8 here rather than by SDL_ttf, whose decoder reads past the end of a truncated
 * sequence: a byte that starts no valid sequence, and a character beyond 16 bits, become
 * U+FFFD, as do the two byte-order marks, which would make SDL_ttf swap the bytes of the
 * characters after them. The text stops at a NUL byte.
 */
std::vector<Uint16> characters_of(const FeriteString *text)
{
    static const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::vector<Uint16> out;
    const unsigned char *s = (const unsigned char *)text->data;
    size_t n = text->length, i = 0;
    while (i < n && s[i] != 0) {
        unsigned int length = sequence_length(s[i]);
        bool valid = length != 0 && i + length <= n;
        unsigned int code = length == 1 ? s[i] : s[i] & (0x7Fu >> length);
        for (unsigned int k = 1; valid && k < length; k++) {
            valid = (s[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms and UTF-16 halves are not characters.
        if (!valid || code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i++;
            continue;
        }
        out.push_back(code > 0xFFFF || code == 0xFEFF || code == 0xFFFE ? 0xFFFD : (Uint16)code);
        i += length;
    }
    out.push_back(0);
    return out;
}

TTF_Font *open_font(const char *path, double size)
{
    begin_load();
    int32_t points = number_to_i32(size);
    if (points < 1 || points > LARGEST_FONT_SIZE) {
        SDL_SetError("a size of %d is outside 1 to %d", points, LARGEST_FONT_SIZE);
        return NULL;
    }
    if (!TTF_WasInit() && TTF_Init() != 0)
        return NULL;
    // TTF_OpenFont hands SDL's message for a file that does not open, which names the
    // file, to SDL_SetError as its format: a '%' in the name would be read as a
    // directive. Opening the file here keeps that message out of SDL_ttf's hands.
    SDL_RWops *file = SDL_RWFromFile(path, "rb");
    if (file == NULL)
        return NULL;
    return TTF_OpenFontRW(file, 1, points);
}

FeriteVariable *font_result(FeriteScript *script, const char *path, TTF_Font *font)
{
    if (font == NULL) {
        report_load_failure("font", path);
        return result_null_object(script);
    }
    return handle_object(script, handle_class(script, font_kind), font_kind, font);
}

} // namespace

FE_NATIVE_FUNCTION(game_engine_draw_text)
{
    double x = 0, y = 0, r = 0, g = 0, b = 0;
    FeriteString *text = NULL;
    ferite_get_parameters(params, 6, &x, &y, &text, &r, &g, &b);
    // Each byte is one 8 x 8 cell; the text stops at a NUL byte.
    if (screen != NULL)
        stringRGBA(screen, number_to_i16(x), number_to_i16(y), text->data, number_to_u8(r), number_to_u8(g),
                   number_to_u8(b), 255);
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_load_font)
{
    FeriteString *path = NULL;
    double size = 0;
    ferite_get_parameters(params, 2, &path, &size);
    return font_result(script, path->data, open_font(path->data, size));
}

FE_NATIVE_FUNCTION(game_engine_load_default_font)
{
    double size = 0;
    ferite_get_parameters(params, 1, &size);
    return font_result(script, default_font_path(), open_font(default_font_path(), size));
}

FE_NATIVE_FUNCTION(game_engine_font_draw)
{
    double x = 0, y = 0, r = 0, g = 0, b = 0;
    FeriteString *text = NULL;
    ferite_get_parameters(params, 6, &x, &y, &text, &r, &g, &b);
    TTF_Font *font = font_of(FE_CONTAINER_TO_OBJECT);
    if (font == NULL || screen == NULL)
        return result_void(script);
    std::vector<Uint16> characters = characters_of(text);
    int width = 0, height = 0;
    // Nothing for the empty text, and nothing for a line too wide for an SDL surface.
    if (TTF_SizeUNICODE(font, characters.data(), &width, &height) != 0 || width <= 0 || width > WIDEST_TEXT ||
        height > WIDEST_TEXT)
        return result_void(script);
    SDL_Color colour = {number_to_u8(r), number_to_u8(g), number_to_u8(b), 0};
    SDL_Surface *rendered = TTF_RenderUNICODE_Blended(font, characters.data(), colour);
    if (rendered != NULL) {
        SDL_Rect at = {number_to_i16(x), number_to_i16(y), 0, 0};
        SDL_BlitSurface(rendered, NULL, screen, &at);
        SDL_FreeSurface(rendered);
    }
    return result_void(script);
}

FE_NATIVE_FUNCTION(game_engine_font_width)
{
    FeriteString *text = NULL;
    ferite_get_parameters(params, 1, &text);
    TTF_Font *font = font_of(FE_CONTAINER_TO_OBJECT);
    int width = 0, height = 0;
    if (font == NULL || TTF_SizeUNICODE(font, characters_of(text).data(), &width, &height) != 0)
        return result_int(script, 0);
    return result_int(script, width);
}

FE_NATIVE_FUNCTION(game_engine_font_height)
{
    TTF_Font *font = font_of(FE_CONTAINER_TO_OBJECT);
    return result_int(script, font != NULL ? TTF_FontHeight(font) : 0);
}

FE_NATIVE_FUNCTION(game_engine_font_unload)
{
    release_handle(FE_CONTAINER_TO_OBJECT, font_kind);
    return result_void(script);
}

void game_engine_text_init(FeriteScript *script, FeriteNamespace *engine_namespace)
{
    static const NativeFunction functions[] = {
        {"drawText", game_engine_draw_text, "nnsnnn"},
        {"loadFont", game_engine_load_font, "sn"},
        {"loadDefaultFont", game_engine_load_default_font, "n"},
    };
    static const NativeMethod methods[] = {
        {"draw", game_engine_font_draw, "nnsnnn"},
        {"width", game_engine_font_width, "s"},
        {"height", game_engine_font_height, ""},
        {"unload", game_engine_font_unload, ""},
    };
    register_functions(script, engine_namespace, functions);
    register_handle_class(script, engine_namespace, "Font", font_kind, methods);
}
