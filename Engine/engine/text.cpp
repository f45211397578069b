// Text: SDL_gfx's built-in 8 x 8 font drawn straight onto the screen, and TrueType fonts
// (the Engine.Font class, SDL_ttf) loaded at a size, drawn anti-aliased and measured. A
// font keeps the lines it drew last (line_cache.h), as the same lines are drawn frame
// after frame.
#include <string.h>
#include <new>
#include <string>
#include <vector>
#include <SDL_gfxPrimitives.h>
#include <SDL_ttf.h>
#include "default_font.h"
#include "line_cache.h"
#include "load_errors.h"
#include "natives.h"
#include "screen.h"

namespace {

struct Typeface {
    TTF_Font *font;
    LineCache lines;
};

void close_font(void *handle)
{
    Typeface *face = (Typeface *)handle;
    TTF_CloseFont(face->font);
    delete face;
}

const HandleKind font_kind = {"Engine.Font", close_font};

Typeface *face_of(const FeriteObject *object)
{
    return (Typeface *)handle_of(object, font_kind);
}

TTF_Font *font_of(const FeriteObject *object)
{
    Typeface *face = face_of(object);
    return face != NULL ? face->font : NULL;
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
    Typeface *face = new (std::nothrow) Typeface{font, {}};
    if (face == NULL) {
        TTF_CloseFont(font);
        SDL_SetError("no memory for the font");
        report_load_failure("font", path);
        return result_null_object(script);
    }
    return handle_object(script, handle_class(script, font_kind), font_kind, face);
}

// A line's key in its font's cache: its text, which stops at a NUL byte, and its colour.
std::string line_key(const FeriteString *text, const SDL_Color &colour)
{
    std::string key(text->data, strnlen(text->data, text->length));
    key += '\0';
    key += (char)colour.r;
    key += (char)colour.g;
    key += (char)colour.b;
    return key;
}

/*
 * The line rendered and in the display's format with alpha, run-length encoded; NULL for the
 * empty text and for a line too wide for an SDL surface.
 */
SDL_Surface *render_line(TTF_Font *font, const FeriteString *text, const SDL_Color &colour)
{
    std::vector<Uint16> characters = characters_of(text);
    int width = 0, height = 0;
    if (TTF_SizeUNICODE(font, characters.data(), &width, &height) != 0 || width <= 0 || width > WIDEST_TEXT ||
        height > WIDEST_TEXT)
        return NULL;
    SDL_Surface *rendered = TTF_RenderUNICODE_Blended(font, characters.data(), colour);
    if (rendered == NULL)
        return NULL;
    SDL_Surface *converted = SDL_DisplayFormatAlpha(rendered);
    if (converted == NULL)
        return rendered;
    SDL_FreeSurface(rendered);
    SDL_SetAlpha(converted, SDL_SRCALPHA | SDL_RLEACCEL, SDL_ALPHA_OPAQUE);
    return converted;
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
    Typeface *face = face_of(FE_CONTAINER_TO_OBJECT);
    if (face == NULL || screen == NULL)
        return result_void(script);
    SDL_Color colour = {number_to_u8(r), number_to_u8(g), number_to_u8(b), 0};
    std::string key = line_key(text, colour);
    SDL_Surface *line = face->lines.find(key);
    bool rendered = line == NULL;
    if (rendered)
        line = render_line(face->font, text, colour);
    if (line == NULL)
        return result_void(script);
    SDL_Rect at = {number_to_i16(x), number_to_i16(y), 0, 0};
    SDL_BlitSurface(line, NULL, screen, &at);
    if (rendered)
        face->lines.keep(key, line);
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
