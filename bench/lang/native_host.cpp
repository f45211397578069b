// bench_native_host: runs one script with the native hostMix(a, b) registered in its
// top-level namespace, the Ferite side of the native-call benchmark.
//   bench_native_host script.fe [args...]
// Exit status: 0, 1 for a compile error, 2 for a run-time error.
#include <cstdio>
#include <ferite.h>

// The same arithmetic as host_mix in native_host_lua.c, so only the calling cost differs.
static FE_NATIVE_FUNCTION(host_mix)
{
    double a = 0, b = 0;
    ferite_get_parameters(params, 2, &a, &b);
    FE_RETURN_LONG((static_cast<long>(a) * 31 + static_cast<long>(b)) % 1000003);
}

// Hands the error log back to the engine after printing it under its header.
static void report(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    std::fprintf(stderr, "%s\n%s", header, log);
    ferite_free(log, __FILE__, __LINE__, script);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s script.fe [args...]\n", argv[0]);
        return 1;
    }
    if (!ferite_init(0, nullptr)) return 1;
    ferite_set_script_argv(argc - 2, argv + 2);
    FeriteScript *script = ferite_script_compile(argv[1]);
    int rc = 0;
    if (ferite_has_compile_error(script)) {
        report(script, "[ferite: compile]");
        rc = 1;
    } else {
        // Names are bound when the script runs, so registering after the compile is early enough.
        FeriteFunction *fn = ferite_create_external_function(script, "hostMix", host_mix, "nn");
        ferite_register_ns_function(script, script->mainns, fn);
        ferite_script_execute(script);
        std::fflush(stdout);
        if (ferite_has_runtime_error(script)) {
            report(script, "[ferite: execution]");
            rc = 2;
        }
    }
    ferite_script_delete(script);
    ferite_deinit();
    return rc;
}
