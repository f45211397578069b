// --watch: a save of a .fe file of the game's folder starts the script again.
//
// inotify reports the files written (closed after writing) and moved into each folder,
// which covers an editor that writes in place as well as one that writes a copy and
// renames it over the file; a file moved away or deleted starts nothing, as an editor
// moves the old file aside before it writes the new one. Before the next run the folder
// is let settle: an editor saving several files writes them one after the other, and the
// first one written must not start a run that reads the others half written. The
// inotify descriptor raises
// SIGIO on the script's thread when it has something to read, so that a save stops a run
// whatever the script is doing, a loop that calls no native included: the handler, like
// those of TERM and INT, only reads and sets flags, and the engine stops the script at
// its next safe point.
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
static const long SETTLE_MS = 20;
static const long LONGEST_SETTLE_MS = 1000;

static int folder_events = -1;
static FeriteScript *volatile watched;
static volatile sig_atomic_t saved;
// Something was written in the folder since the settle looked last.
static volatile sig_atomic_t stirred;
// The name of the file saved last, relative to its folder (the folder is not named).
static char saved_name[256];

static bool is_script(const struct inotify_event *event)
{
    size_t length = event->len > 0 ? strlen(event->name) : 0;
    return length > 3 && strcmp(event->name + length - 3, ".fe") == 0;
}

static void on_folder_event(int)
{
    int saved_errno = errno;
    alignas(struct inotify_event) char buffer[4096];
    bool script = false;
    ssize_t got;
    while ((got = read(folder_events, buffer, sizeof buffer)) > 0) {
        stirred = 1;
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

void let_saves_settle(void)
{
    for (long waited = 0; waited < LONGEST_SETTLE_MS && stop_signal_came() == 0; waited += SETTLE_MS) {
        stirred = 0;
        struct timespec left = {0, SETTLE_MS * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR && stop_signal_came() == 0)
            ;
        if (!stirred)
            return;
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
