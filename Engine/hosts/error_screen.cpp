// The game's error screen: a script that did not compile or raised an uncaught error has
// its report shown in the game's window (the same text as on standard error, each line
// wrapped to the window's width), so that someone who started the game from a menu or a
// script that hides its output still sees why it ended.
#include <string.h>
#include <string>
#include <vector>
#include <SDL.h>
#include <SDL_ttf.h>
#include "default_font.h"
#include "engine.h"
#include "host.h"

namespace {

// Sizes in pixels for a 640 x 480 window: about 70 characters to a line and 22 lines.
const int MARGIN = 16;
const int INDENT = 16;
const int TITLE_POINTS = 18;
const int TEXT_POINTS = 16;
const int HINT_POINTS = 13;
const int WIDTH = 640, HEIGHT = 480;
const size_t LONGEST_LINE = 400;

const SDL_Color BACKGROUND = {24, 24, 32, 0};
const SDL_Color BAND = {160, 32, 32, 0};
const SDL_Color TITLE = {255, 255, 255, 0};
const SDL_Color MESSAGE = {235, 235, 235, 0};
const SDL_Color TRACE = {170, 170, 190, 0};

struct Line {
    std::string text;
    int indent;
    SDL_Color colour;
};

// The length of the UTF-8 sequence that starts at text (at most left bytes), 0 for none.
size_t sequence_at(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    size_t length = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// The text as SDL_ttf can take it: a byte that starts no UTF-8 sequence, and a control
// byte, becomes '?'. A report quotes the script's strings, which may hold any bytes.
std::string printable(const std::string &text)
{
    std::string out;
    const unsigned char *bytes = (const unsigned char *)text.data();
    for (size_t i = 0; i < text.size();) {
        size_t length = sequence_at(bytes + i, text.size() - i);
        if (length == 0 || (length == 1 && (bytes[i] < 0x20 || bytes[i] == 0x7F))) {
            out += '?';
            i++;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

int width_of(TTF_Font *font, const std::string &text)
{
    int width = 0, height = 0;
    TTF_SizeUTF8(font, text.c_str(), &width, &height);
    return width;
}

// How many bytes of text, cut at a character, fit in width (at least one character).
size_t fitting(TTF_Font *font, const std::string &text, int width)
{
    size_t fits = 0;
    for (size_t at = 0; at < text.size();) {
        size_t next = at + 1;
        while (next < text.size() && ((unsigned char)text[next] & 0xC0) == 0x80)
            next++;
        if (fits > 0 && width_of(font, text.substr(0, next)) > width)
            break;
        fits = at = next;
    }
    return fits;
}

// One line of the report as lines of the screen, broken between words where it can, and
// within a word longer than the width. Its continuations are indented once more.
void wrap(TTF_Font *font, const std::string &text, int indent, SDL_Color colour, int width,
          std::vector<Line> &lines)
{
    std::string rest = text;
    int at = indent;
    do {
        size_t cut = rest.size();
        if (width_of(font, rest) > width - at) {
            cut = fitting(font, rest, width - at);
            size_t space = rest.rfind(' ', cut);
            if (space != std::string::npos && space > 0)
                cut = space;
        }
        lines.push_back({rest.substr(0, cut), at, colour});
        size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? "" : rest.substr(next);
        at = indent + INDENT;
    } while (!rest.empty());
}

// The report's lines without the engine's "Error: " before each; the backtrace ("in
// file:line ...", after a tab) indented and dimmer than the message.
std::vector<Line> layout(TTF_Font *font, const std::string &log, int width)
{
    std::vector<Line> lines;
    bool in_trace = false;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string text = log.substr(start, end - start);
        start = end + 1;
        if (text.compare(0, 7, "Error: ") == 0)
            text.erase(0, 7);
        bool trace = !text.empty() && text[0] == '\t';
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        text.erase(0, first);
        // Wrapping measures the line again for every character it tries; a raised string
        // may be long, and the whole of it is on standard error.
        if (text.size() > LONGEST_LINE)
            text = text.substr(0, LONGEST_LINE) + "...";
        // A row left free between the message and the backtrace.
        if (trace && !in_trace && !lines.empty())
            lines.push_back({"", 0, TRACE});
        in_trace = trace;
        wrap(font, printable(text), trace ? INDENT : 0, trace ? TRACE : MESSAGE, width, lines);
    }
    return lines;
}

void draw(SDL_Surface *surface, TTF_Font *font, const std::string &text, int x, int y, SDL_Color colour)
{
    SDL_Surface *rendered = text.empty() ? NULL : TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (rendered == NULL)
        return;
    SDL_Rect at = {(Sint16)x, (Sint16)y, 0, 0};
    SDL_BlitSurface(rendered, NULL, surface, &at);
    SDL_FreeSurface(rendered);
}

void fill(SDL_Surface *surface, int y, int height, SDL_Color colour)
{
    SDL_Rect area = {0, (Sint16)y, (Uint16)surface->w, (Uint16)height};
    SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, colour.r, colour.g, colour.b));
}

void paint(SDL_Surface *surface, TTF_Font *title_font, TTF_Font *text_font, TTF_Font *hint_font,
           const std::string &log, bool compiled, bool watching)
{
    int width = surface->w - 2 * MARGIN;
    fill(surface, 0, surface->h, BACKGROUND);
    int band = TTF_FontLineSkip(title_font) + MARGIN;
    fill(surface, 0, band, BAND);
    std::string title = std::string(script_file(HOST_GAME)) + (compiled ? " stopped on an error" : " does not compile");
    draw(surface, title_font, title, MARGIN, MARGIN / 2, TITLE);

    std::string hint = watching ? "Saving a .fe file runs the game again; Escape or closing the window leaves."
                                : "Escape or closing the window leaves. The report is on standard error too.";
    std::vector<Line> hints;
    wrap(hint_font, hint, 0, TRACE, width, hints);
    int hint_skip = TTF_FontLineSkip(hint_font);
    int hints_top = surface->h - MARGIN / 2 - (int)hints.size() * hint_skip;
    for (size_t i = 0; i < hints.size(); i++)
        draw(surface, hint_font, hints[i].text, MARGIN, hints_top + (int)i * hint_skip, TRACE);

    std::vector<Line> lines = layout(text_font, log, width);
    int skip = TTF_FontLineSkip(text_font);
    int top = band + MARGIN / 2;
    size_t room = hints_top > top + skip ? (size_t)((hints_top - top - MARGIN / 2) / skip) : 0;
    // What does not fit is on standard error: the last row says how much is left out.
    if (lines.size() > room && room > 0) {
        size_t left_out = lines.size() - room + 1;
        lines.resize(room - 1);
        lines.push_back({"... " + std::to_string(left_out) + " more lines", 0, TRACE});
    }
    for (size_t i = 0; i < lines.size() && i < room; i++)
        draw(surface, text_font, lines[i].text, MARGIN + lines[i].indent, top + (int)i * skip, lines[i].colour);
    SDL_Flip(surface);
}

ErrorScreenEnd wait_for_leave(SDL_Surface *surface, bool watching)
{
    std::string saved;
    for (;;) {
        if (stop_signal_came() != 0)
            return ERROR_SCREEN_LEFT;
        if (watching && saved_since(&saved))
            return ERROR_SCREEN_SAVED;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
                return ERROR_SCREEN_LEFT;
            if (event.type == SDL_VIDEOEXPOSE)
                SDL_Flip(surface);
        }
        SDL_Delay(20);
    }
}

TTF_Font *open_font(int points, int style)
{
    TTF_Font *font = TTF_OpenFont(default_font_path(), points);
    if (font != NULL)
        TTF_SetFontStyle(font, style);
    return font;
}

} // namespace

bool error_screen_possible(HostProgram program, const HostCommand &command)
{
    char driver[32];
    return program == HOST_GAME && command.error_screen && SDL_VideoDriverName(driver, sizeof driver) != NULL &&
           strcmp(driver, "dummy") != 0;
}

ErrorScreenEnd show_error_screen(const std::string &log, bool compiled, bool watching)
{
    if (!game_engine_open_window(WIDTH, HEIGHT) || (!TTF_WasInit() && TTF_Init() != 0))
        return ERROR_SCREEN_UNAVAILABLE;
    TTF_Font *title_font = open_font(TITLE_POINTS, TTF_STYLE_BOLD);
    TTF_Font *text_font = open_font(TEXT_POINTS, TTF_STYLE_NORMAL);
    TTF_Font *hint_font = open_font(HINT_POINTS, TTF_STYLE_NORMAL);
    ErrorScreenEnd end = ERROR_SCREEN_UNAVAILABLE;
    if (title_font != NULL && text_font != NULL && hint_font != NULL) {
        SDL_Surface *surface = SDL_GetVideoSurface();
        paint(surface, title_font, text_font, hint_font, log, compiled, watching);
        end = wait_for_leave(surface, watching);
    } else {
        fprintf(stderr, "game: cannot show the error in the window: %s\n", TTF_GetError());
    }
    for (TTF_Font *font : {title_font, text_font, hint_font})
        if (font != NULL)
            TTF_CloseFont(font);
    return end;
}
