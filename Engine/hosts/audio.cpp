// The game's audio device.
//
// Left to choose, SDL tries its audio drivers in turn, and on a machine without a sound
// card ALSA's library reports every device it could not open on standard error: eight
// lines for each game started, saying nothing the game's own "Unable to open audio!" does
// not. So standard error goes to a file while SDL looks, and what it holds comes back
// afterwards, ALSA's lines left out.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include "host.h"

static const char alsa_prefix[] = "ALSA lib ";

static void pass_on_all_but_alsa(FILE *held)
{
    char line[1024];
    rewind(held);
    bool line_start = true;
    bool dropping = false;
    while (fgets(line, sizeof line, held) != NULL) {
        if (line_start)
            dropping = strncmp(line, alsa_prefix, sizeof alsa_prefix - 1) == 0;
        if (!dropping)
            fputs(line, stderr);
        line_start = strchr(line, '\n') != NULL;
    }
}

bool open_audio(void)
{
    fflush(stderr);
    FILE *held = tmpfile();
    int original = held != NULL ? dup(STDERR_FILENO) : -1;
    if (original >= 0)
        dup2(fileno(held), STDERR_FILENO);
    bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(22050, AUDIO_S16LSB, 2, 4096) == 0;
    if (original >= 0) {
        fflush(stderr);
        dup2(original, STDERR_FILENO);
        close(original);
        pass_on_all_but_alsa(held);
    }
    if (held != NULL)
        fclose(held);
    return opened;
}
