/*
 * frame SPRITES RECTANGLES FRAMES: the frame of frame.fe written straight against SDL, with
 * the same window, image, positions and colours. Runs in a folder holding sprite.png and
 * prints the milliseconds all frames took.
 */
#include <stdio.h>
#include <stdlib.h>
#include <SDL.h>
#include <SDL_image.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: frame SPRITES RECTANGLES FRAMES\n");
        return 2;
    }
    int sprites = atoi(argv[1]), rectangles = atoi(argv[2]), frames = atoi(argv[3]);
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Surface *screen = SDL_SetVideoMode(800, 600, 0, SDL_HWSURFACE | SDL_DOUBLEBUF);
    SDL_Surface *loaded = IMG_Load("sprite.png");
    if (screen == NULL || loaded == NULL) {
        fprintf(stderr, "frame: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface *sprite = SDL_ConvertSurface(loaded, screen->format, 0);
    SDL_FreeSurface(loaded);

    Uint32 start = SDL_GetTicks();
    for (int frame = 0; frame < frames; frame++) {
        SDL_Rect whole = {0, 0, (Uint16)screen->w, (Uint16)screen->h};
        SDL_FillRect(screen, &whole, SDL_MapRGB(screen->format, 0, 0, 0));
        for (int i = 0; i < sprites; i++) {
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
