// Several scripts alive in one process, destructors for every remaining object at
// deletion (cycles included), a second engine start after ferite_deinit, and runs that
// the host stops.
#include <signal.h>
#include <sys/time.h>
#include "harness.h"

namespace {

// The counter is found through the function's own odata, so one native can count separately for
// several scripts. The int has to outlive the script, because destructors still run while it is
// being deleted.
FE_NATIVE_FUNCTION(count_destructor)
{
    ++*static_cast<int *>(function->odata);
    FE_RETURN_VOID;
}

// The pairs point at each other and `loop` points at itself, so reference counts alone would not
// release them. Saying argv[0] makes the output show which arguments a script was given.
const char *GARBAGE =
    "class Node {\n"
    "    object other;\n"
    "    array items;\n"
    "    destructor() { Count.destructor(); }\n"
    "}\n"
    "function pair() {\n"
    "    object a = new Node();\n"
    "    object b = new Node();\n"
    "    a.other = b;\n"
    "    b.other = a;\n"
    "    a.items[] = b;\n"
    "}\n"
    "object kept = new Node();\n"
    "object loop = new Node();\n"
    "number i;\n"
    "loop.other = loop;\n"
    "kept.items[] = \"text\" + argv[0];\n"
    "for (i = 0; i < 5; i++) pair();\n"
    "Test.say(argv[0]);\n";

// Two top-level nodes, `kept` and `loop`, plus five calls of pair() with two nodes each: 2 + 5 * 2
// = 12.
const int GARBAGE_NODES = 12;

// Each script counts its own destructor calls in `count`.
FeriteScript *garbage_script(int *count)
{
    *count = 0;
    FeriteScript *script = compile(GARBAGE);
    // odata is set before the script runs, since count_destructor dereferences it on its first
    // call.
    if (FeriteFunction *f = add_native(script, add_namespace(script, "Count"), "destructor", count_destructor, ""))
        f->odata = count;
    return script;
}

void set_argv(const char *first)
{
    char *args[] = {const_cast<char *>(first), const_cast<char *>("second")};
    ferite_set_script_argv(2, args);
}

void several_scripts()
{
    FeriteScript *scripts[4];
    int counts[4];
    const char *names[] = {"one", "two", "three", "four"};
    for (int i = 0; i < 4; i++) {
        // The arguments are set before each compile and the scripts run only after all four exist.
        // Expecting names[i] from script i therefore checks that a script keeps the arguments in
        // force when it was compiled.
        set_argv(names[i]);
        scripts[i] = garbage_script(&counts[i]);
    }
    // A failed compile is kept alive alongside the working scripts while they run, to show it does
    // not disturb them.
    FeriteScript *broken = ferite_compile_string("number x = ;\n", "broken.fe");
    CHECK(ferite_has_compile_error(broken), "the broken script fails to compile");
    // Scripts run in reverse order of creation and are deleted in yet another order, 1, 0, 3, 2,
    // so nothing may depend on last in, first out.
    for (int i = 3; i >= 0; i--)
        CHECK_EQ(execute(scripts[i]), std::string(names[i]) + "\n", "script " + std::to_string(i));
    ferite_script_delete(scripts[1]);
    CHECK_EQ(counts[1], GARBAGE_NODES, "destructors of the script deleted first");
    ferite_script_delete(broken);
    for (int i : {0, 3, 2}) {
        // Only "fewer than 12" is required, because the unreachable pairs may be collected during
        // the run while `kept` and `loop` stay alive.
        CHECK(counts[i] < GARBAGE_NODES, "script " + std::to_string(i) + " keeps its live objects until deleted");
        ferite_script_delete(scripts[i]);
        CHECK_EQ(counts[i], GARBAGE_NODES, "destructors of script " + std::to_string(i));
    }
}

void restart()
{
    for (int round = 0; round < 3; round++) {
        // Round 0 uses the engine that is already running; later rounds must start it again
        // because each round ends in ferite_deinit.
        if (round) CHECK(ferite_init(0, nullptr), "ferite_init after ferite_deinit");
        std::string name = "round" + std::to_string(round);
        set_argv(name.c_str());
        int count;
        FeriteScript *script = garbage_script(&count);
        CHECK_EQ(execute(script), name + "\n", "the script in " + name);
        // The script is deleted before ferite_deinit, while the engine it belongs to is still up.
        ferite_script_delete(script);
        CHECK_EQ(count, GARBAGE_NODES, "destructors in " + name);
        ferite_deinit();
    }
    // Leaves the engine running for whatever case comes next.
    ferite_init(0, nullptr);
}

// Stop.now() asks the running script to stop, and notes whether the script then counts as stopping.
int g_stopping_seen;

FE_NATIVE_FUNCTION(stop_now)
{
    ferite_script_stop(script);
    g_stopping_seen = ferite_script_stopping(script);
    FE_RETURN_VOID;
}

// Each entry is a source and the output expected from it. In the second, the stop comes at i == 10
// of a 100000000-step loop, and neither "caught" nor "after" may be said.
const char *STOPPED_RUNS[][2] = {
    // The return of the native is a safe point: nothing after the request runs.
    {"Test.say(\"before\");\nStop.now();\nTest.say(\"after the request\");\n", "before\n"},
    // No monitor catches it, and it leaves loops and nested calls.
    {"function spin() { number i; for (i = 0; i < 100000000; i++) if (i == 10) Stop.now(); }\n"
     "monitor { spin(); } handle { Test.say(\"caught\"); }\nTest.say(\"after\");\n",
     ""},
};

// Unlike garbage_script, this does not zero `count`, so callers must do so first.
FeriteScript *stoppable(const char *source, int *count)
{
    FeriteScript *script = compile(source);
    add_native(script, add_namespace(script, "Stop"), "now", stop_now, "");
    if (FeriteFunction *f = add_native(script, add_namespace(script, "Count"), "destructor", count_destructor, ""))
        f->odata = count;
    return script;
}

// Call this before deleting the script, since it reads the script's state. A stop must not look
// like an error, and the request must be cleared once the run is over.
void expect_stopped(FeriteScript *script, const std::string &said, const std::string &expected, const char *what)
{
    CHECK_EQ(said, expected, std::string("a stopped run of ") + what);
    CHECK(!ferite_has_runtime_error(script), "a stopped run has no error");
    CHECK_EQ(script->return_value, 0, "a stopped run returns 0");
    CHECK(!ferite_script_stopping(script), "the request ends with the run");
}

void stopped_runs()
{
    for (auto &run : STOPPED_RUNS) {
        int count = 0;
        g_stopping_seen = 0;
        FeriteScript *script = stoppable(run[0], &count);
        expect_stopped(script, execute(script), run[1], run[0]);
        CHECK_EQ(g_stopping_seen, 1, "a native sees the request");
        ferite_script_delete(script);
    }
}

// A signal handler receives only the signal number, so the script to stop is passed through this
// global. It must be set before the timer is started.
FeriteScript *g_alarmed;

void stop_alarmed(int)
{
    ferite_script_stop(g_alarmed);
}

// Loops that call no native, each kind of jump back: a signal handler stops them, and the
// destructors of what the script made run at deletion as ever.
const char *ENDLESS_LOOPS[] = {"while (true) i++;", "do { i++; } while (true);", "for (i = 0; i >= 0; i++) ;",
                               "for (;;) { i += 2; }"};

void stopped_by_signal()
{
    struct sigaction action = {};
    action.sa_handler = stop_alarmed;
    struct sigaction before;
    // The previous SIGALRM action is saved here and put back after the last loop.
    sigaction(SIGALRM, &action, &before);
    for (const char *loop : ENDLESS_LOOPS) {
        int count = 0;
        std::string source = std::string("class Node { destructor() { Count.destructor(); } }\n"
                                         "object kept = new Node();\nnumber i;\nTest.say(\"looping\");\n") +
                             loop + "\nTest.say(\"after\");\n";
        g_alarmed = stoppable(source.c_str(), &count);
        // The zero interval makes the timer fire once, 50000 microseconds from now, while
        // execute() is in the endless loop.
        struct itimerval in_50ms = {{0, 0}, {0, 50000}};
        setitimer(ITIMER_REAL, &in_50ms, nullptr);
        expect_stopped(g_alarmed, execute(g_alarmed), "looping\n", loop);
        ferite_script_delete(g_alarmed);
        // `kept` is the only Node made, so exactly one destructor call is expected.
        CHECK_EQ(count, 1, std::string("destructors after a stopped ") + loop);
    }
    sigaction(SIGALRM, &before, nullptr);
}

}  // namespace

void add_lifecycle_cases(Cases &cases)
{
    cases.push_back({"lifecycle/runs stopped by the host", stopped_runs});
    cases.push_back({"lifecycle/a run stopped from a signal handler", stopped_by_signal});
    cases.push_back({"lifecycle/several scripts in one process", several_scripts});
    cases.push_back({"lifecycle/init again after deinit", restart});
}
