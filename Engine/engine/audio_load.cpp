// Loading music and sounds on a thread of their own, within a time limit. The file is
// opened there too: opening a FIFO waits for a writer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include "audio_file.h"

namespace {

// Long enough for a MIDI file, whose loading reads a whole sound font.
const std::chrono::seconds LOAD_TIME_LIMIT(5);

struct Load {
    std::string path;
    AudioUse use;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool given_up = false;
    void *result = NULL;
};

// A load given up on that may not have finished yet; only the script's thread reads it.
std::shared_ptr<Load> unfinished;

void *load_checked(const std::string &path, AudioUse use)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return NULL;
    const char *problem = audio_file_problem(file, use);
    fclose(file);
    if (problem != NULL)
        return NULL;
    if (use == AUDIO_MUSIC)
        return Mix_LoadMUS(path.c_str());
    return Mix_LoadWAV(path.c_str());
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
    void *loaded = load_checked(load->path, load->use);
    std::lock_guard<std::mutex> hold(load->lock);
    load->done = true;
    if (load->given_up && loaded != NULL)
        release(loaded, load->use);
    else
        load->result = loaded;
    load->finished.notify_one();
}

void *load_within_limit(const char *path, AudioUse use)
{
    // The loaders are not made to run side by side, so nothing is loaded while a load
    // given up on still runs.
    if (unfinished) {
        std::lock_guard<std::mutex> hold(unfinished->lock);
        if (!unfinished->done)
            return NULL;
    }
    unfinished.reset();
    auto load = std::make_shared<Load>();
    load->path = path;
    load->use = use;
    try {
        std::thread(run, load).detach();
    } catch (const std::system_error &) {
        return NULL;
    }
    std::unique_lock<std::mutex> hold(load->lock);
    if (!load->finished.wait_for(hold, LOAD_TIME_LIMIT, [&] { return load->done; })) {
        load->given_up = true;
        unfinished = load;
    }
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
