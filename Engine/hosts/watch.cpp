// --watch: a save of a .fe file of the game's folder starts the script again.
//
// inotify reports the files written (closed after writing) and moved into each folder,
// which covers an editor that writes in place as well as one that writes a copy and
// renames it over the file; a file moved away or deleted starts nothing, as an editor
// moves the old file aside before it writes the new one. Before the next run the folder
// is let settle: an editor saving several files writes them one after the other, and the
// first one written must not start a run that reads the others half written.
//
// The inotify descriptor raises SIGIO on the script's thread when it has something to
// read, so that a save stops a run whatever the script is doing, a loop that calls no
// native included: the handler, like those of TERM and INT, only reads and sets flags,
// and the engine stops the script at its next safe point. A network service waiting then
// returns early, with no message, as it may.
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>
#include "engine.h"
#include "host.h"

// The folder is still once nothing was written in it for this long; a save that goes on
// writing is waited for up to the longest settle.
static const long long SETTLE_NS = 20000000;
static const long long LONGEST_SETTLE_NS = 1000000000;

static int folder_events = -1;
static FeriteScript *volatile watched;
static volatile sig_atomic_t saved;
// When something was last written in the folder, on the monotonic clock; lock-free, so
// the handler may set it.
static std::atomic<long long> last_write_ns{0};
static_assert(std::atomic<long long>::is_always_lock_free, "the folder's handler sets last_write_ns");
// The name of the file saved last, relative to its folder (the folder is not named).
static char saved_name[256];

static bool is_script(const struct inotify_event *event)
{
    size_t length = event->len > 0 ? strlen(event->name) : 0;
    return length > 3 && strcmp(event->name + length - 3, ".fe") == 0;
}

static long long now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void on_folder_event(int)
{
    int saved_errno = errno;
    alignas(struct inotify_event) char buffer[4096];
    bool script = false;
    ssize_t got;
    while ((got = read(folder_events, buffer, sizeof buffer)) > 0) {
        last_write_ns = now_ns();
        for (char *at = buffer; at < buffer + got;) {
            const struct inotify_event *event = (const struct inotify_event *)at;
            bool written = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
            // When the queue overflowed, what was saved is not known.
            if ((written && is_script(event)) || (event->mask & IN_Q_OVERFLOW) != 0) {
                script = true;
                strncpy(saved_name, event->len > 0 ? event->name : "a file", sizeof saved_name - 1);
            }
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    if (script) {
        saved = 1;
        FeriteScript *run = watched;
        if (run != NULL) {
            network_keep_hosts_for_farewell();
            ferite_script_stop(run);
        }
    }
    errno = saved_errno;
}

static int watch_one(const char *path, const struct stat *, int type, struct FTW *where)
{
    if (type != FTW_D)
        return FTW_CONTINUE;
    if (where->level > 0 && path[where->base] == '.')
        return FTW_SKIP_SUBTREE;
    // A folder in it that cannot be watched (too many, or unreadable) is left out.
    if (inotify_add_watch(folder_events, path, IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0 &&
        where->level == 0)
        return FTW_STOP;
    return FTW_CONTINUE;
}

// The folders to watch are looked for again before every run (a folder already watched
// keeps its watch), so that one made while the game ran counts from the next run on.
static bool watch_folders(void)
{
    return nftw(".", watch_one, 16, FTW_PHYS | FTW_ACTIONRETVAL) == 0;
}

bool watch_folder(HostProgram program)
{
    folder_events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (folder_events < 0 || !watch_folders()) {
        fprintf(stderr, "%s: cannot watch the game's folder for saves: %s\n", program_name(program), strerror(errno));
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = on_folder_event;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, NULL);
    struct f_owner_ex owner = {F_OWNER_TID, gettid()};
    fcntl(folder_events, F_SETOWN_EX, &owner);
    fcntl(folder_events, F_SETFL, O_NONBLOCK | O_ASYNC);
    return true;
}

void watch_run(FeriteScript *script)
{
    watched = script;
    if (script != NULL && saved) {
        network_keep_hosts_for_farewell();
        ferite_script_stop(script);
    }
}

bool saved_since(std::string *name)
{
    if (!saved)
        return false;
    *name = saved_name;
    return true;
}

void watch_afresh(void)
{
    saved = 0;
    if (folder_events >= 0)
        watch_folders();
}

// The old run's end has taken some of the time already.
void let_saves_settle(void)
{
    long long until = now_ns() + LONGEST_SETTLE_NS;
    for (long long now = now_ns(); now < until && stop_signal_came() == 0; now = now_ns()) {
        long long still = now - last_write_ns;
        if (still >= SETTLE_NS)
            return;
        struct timespec rest = {0, (long)(SETTLE_NS - still)};
        nanosleep(&rest, NULL);
    }
}

bool wait_for_save(void)
{
    sigset_t awaited, before;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGIO);
    sigaddset(&awaited, SIGTERM);
    sigaddset(&awaited, SIGINT);
    // Held back between the look at the flags and the wait, so that none is missed.
    sigprocmask(SIG_BLOCK, &awaited, &before);
    while (!saved && stop_signal_came() == 0)
        sigsuspend(&before);
    sigprocmask(SIG_SETMASK, &before, NULL);
    return saved;
}
