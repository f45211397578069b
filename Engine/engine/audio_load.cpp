// Loading music and sounds on a thread of their own, within a time limit. The file is
// opened there too: opening a FIFO waits for a writer. SDL keeps its error per thread, so
// the reason a load failed is handed back and set again on the script's thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include "audio_file.h"

namespace {

const int LOAD_SECONDS = 5; // long enough for a MIDI file, whose loading reads a sound font

struct Load {
    std::string path;
    AudioUse use;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool given_up = false;
    void *result = NULL;
    std::string reason;
};

// A load given up on that may not have finished yet; only the script's thread reads it.
std::shared_ptr<Load> unfinished;

void *load_checked(const Load &load, std::string &reason)
{
    const char *path = load.path.c_str();
    // A file that does not open is left to the loader, which says why in its own words.
    FILE *file = fopen(path, "rb");
    void *loaded;
    if (file != NULL && load.use == AUDIO_MUSIC && music_is_mp3(file, path)) {
        // Checked as its stream is made, so that the frames of a long file are read once.
        loaded = mp3_music(file);
    } else {
        if (file != NULL) {
            const char *problem = audio_file_problem(file, path, load.use);
            fclose(file);
            if (problem != NULL) {
                reason = problem;
                return NULL;
            }
        }
        if (load.use == AUDIO_MUSIC) {
            loaded = Mix_LoadMUS(path);
        } else {
            SDL_RWops *stream = SDL_RWFromFile(path, "rb");
            loaded = stream != NULL ? Mix_LoadWAV_RW(stream, 1) : NULL;
        }
    }
    if (loaded == NULL)
        reason = SDL_GetError();
    return loaded;
}

void release(void *loaded, AudioUse use)
{
    if (use == AUDIO_MUSIC)
        Mix_FreeMusic((Mix_Music *)loaded);
    else
        Mix_FreeChunk((Mix_Chunk *)loaded);
}

void run(std::shared_ptr<Load> load)
{
    std::string reason;
    void *loaded = load_checked(*load, reason);
    std::lock_guard<std::mutex> hold(load->lock);
    load->done = true;
    if (load->given_up && loaded != NULL) {
        release(loaded, load->use);
    } else {
        load->result = loaded;
        load->reason = reason;
    }
    load->finished.notify_one();
}

void *load_within_limit(const char *path, AudioUse use)
{
    // The loaders are not made to run side by side, so nothing is loaded while a load
    // given up on still runs.
    if (unfinished) {
        std::lock_guard<std::mutex> hold(unfinished->lock);
        if (!unfinished->done) {
            SDL_SetError("an earlier load that was given up on has not ended yet");
            return NULL;
        }
    }
    unfinished.reset();
    auto load = std::make_shared<Load>();
    load->path = path;
    load->use = use;
    try {
        std::thread(run, load).detach();
    } catch (const std::system_error &) {
        SDL_SetError("no thread to load on");
        return NULL;
    }
    std::unique_lock<std::mutex> hold(load->lock);
    if (!load->finished.wait_for(hold, std::chrono::seconds(LOAD_SECONDS), [&] { return load->done; })) {
        load->given_up = true;
        unfinished = load;
        SDL_SetError("still loading after %d seconds; given up", LOAD_SECONDS);
        return NULL;
    }
    if (load->result == NULL)
        SDL_SetError("%s", load->reason.c_str());
    return load->result;
}

} // namespace

Mix_Music *load_music(const char *path)
{
    return (Mix_Music *)load_within_limit(path, AUDIO_MUSIC);
}

Mix_Chunk *load_sound(const char *path)
{
    return (Mix_Chunk *)load_within_limit(path, AUDIO_SOUND);
}
