/*
 * frame SPRITES RECTANGLES FRAMES KIND FONT: the frame of frame.fe written straight against
 * SDL, with the same window, image, positions and colours, each kind of sprite prepared as
 * SDL's documentation advises: converted to the display's format, with its colour key
 * run-length encoded, or converted to the display's format with alpha, run-length encoded;
 * the lines of text rendered once with SDL_ttf from FONT and converted that way too. Runs
 * in a folder holding sprite.png, disc.png and soft.png and prints the milliseconds all
 * frames took.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: frame SPRITES RECTANGLES FRAMES KIND FONT\n");
        return 2;
    }
    int sprites = atoi(argv[1]), rectangles = atoi(argv[2]), frames = atoi(argv[3]);
    const char *kind = argv[4];
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface *screen = SDL_SetVideoMode(800, 600, 0, SDL_HWSURFACE | SDL_DOUBLEBUF);
    const char *file = strcmp(kind, "opaque") == 0 ? "sprite.png" : strcmp(kind, "keyed") == 0 ? "disc.png" : "soft.png";
    SDL_Surface *loaded = IMG_Load(file);
    if (screen == NULL || loaded == NULL) {
        fprintf(stderr, "frame: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface *sprite;
    if (strcmp(kind, "alpha") == 0) {
        sprite = SDL_DisplayFormatAlpha(loaded);
        SDL_SetAlpha(sprite, SDL_SRCALPHA | SDL_RLEACCEL, SDL_ALPHA_OPAQUE);
    } else {
        sprite = SDL_ConvertSurface(loaded, screen->format, 0);
        if (strcmp(kind, "keyed") == 0)
            SDL_SetColorKey(sprite, SDL_SRCCOLORKEY | SDL_RLEACCEL, SDL_MapRGB(sprite->format, 0, 0, 0));
    }
    SDL_FreeSurface(loaded);
    int text = strcmp(kind, "text") == 0, line_count = sprites / 20;
    SDL_Surface *lines[line_count > 0 ? line_count : 1];
    if (text) {
        TTF_Init();
        TTF_Font *font = TTF_OpenFont(argv[5], 16);
        SDL_Color white = {255, 255, 255, 0};
        for (int i = 0; i < line_count; i++) {
            char words[64];
            snprintf(words, sizeof words, "Player %d: 1234 points", i);
            SDL_Surface *rendered = TTF_RenderUTF8_Blended(font, words, white);
            lines[i] = SDL_DisplayFormatAlpha(rendered);
            SDL_SetAlpha(lines[i], SDL_SRCALPHA | SDL_RLEACCEL, SDL_ALPHA_OPAQUE);
            SDL_FreeSurface(rendered);
        }
    }

    Uint32 start = SDL_GetTicks();
    for (int frame = 0; frame < frames; frame++) {
        SDL_Rect whole = {0, 0, (Uint16)screen->w, (Uint16)screen->h};
        SDL_FillRect(screen, &whole, SDL_MapRGB(screen->format, 0, 0, 0));
        for (int i = 0; text && i < line_count; i++) {
            SDL_Rect at = {(Sint16)((i * 37 + frame) % 600), (Sint16)((i * 53 + frame) % 580), 0, 0};
            SDL_BlitSurface(lines[i], NULL, screen, &at);
        }
        for (int i = 0; !text && i < sprites; i++) {
            SDL_Rect source = {0, 0, (Uint16)sprite->w, (Uint16)sprite->h};
            SDL_Rect at = {(Sint16)((i * 37 + frame) % 768), (Sint16)((i * 53 + frame) % 568), 0, 0};
            SDL_UpperBlit(sprite, &source, screen, &at);
        }
        for (int i = 0; i < rectangles; i++) {
            SDL_Rect rect = {(Sint16)(i * 41 % 780), (Sint16)(i * 29 % 580), 20, 20};
            SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, i % 256, 128, 255 - i % 256));
        }
        SDL_Flip(screen);
    }
    printf("%u\n", SDL_GetTicks() - start);
    SDL_Quit();
    return 0;
}
