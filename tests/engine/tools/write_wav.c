/*
 * write_wav FILE LEVEL MILLISECONDS: writes a WAV in the game's mixing format (22050 Hz,
 * 16-bit little-endian, stereo) whose every sample is LEVEL. A constant level comes through
 * SDL_mixer at full volume unchanged, so the mixed output shows which file was playing.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void put16(FILE *file, uint16_t value)
{
    fputc(value & 0xFF, file);
    fputc(value >> 8, file);
}

static void put32(FILE *file, uint32_t value)
{
    put16(file, (uint16_t)(value & 0xFFFF));
    put16(file, (uint16_t)(value >> 16));
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: write_wav FILE LEVEL MILLISECONDS\n");
        return 2;
    }
    const uint32_t rate = 22050, channels = 2, bytes_per_sample = 2;
    int16_t level = (int16_t)atoi(argv[2]);
    uint32_t frames = (uint32_t)((uint64_t)rate * strtoul(argv[3], NULL, 10) / 1000);
    uint32_t data_bytes = frames * channels * bytes_per_sample;

    FILE *file = fopen(argv[1], "wb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    fputs("RIFF", file);
    put32(file, 36 + data_bytes);
    fputs("WAVEfmt ", file);
    put32(file, 16);
    put16(file, 1); /* PCM */
    put16(file, (uint16_t)channels);
    put32(file, rate);
    put32(file, rate * channels * bytes_per_sample);
    put16(file, (uint16_t)(channels * bytes_per_sample));
    put16(file, 16);
    fputs("data", file);
    put32(file, data_bytes);
    for (uint32_t i = 0; i < frames * channels; i++)
        put16(file, (uint16_t)level);
    return fclose(file) == 0 ? 0 : 1;
}
