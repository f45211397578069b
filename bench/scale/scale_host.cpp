// bench_scale_host: runs one scaling case with the few natives the cases need.
//   bench_scale_host case.fe N
// The script sees N as the number `N`, and gets `Array.size`, `Array.deleteAt`,
// `Array.unshift` and `String.length` (which the bare runner lacks), and for the collector's
// case `Bench.clock()`, a monotonic clock in microseconds, and `Bench.rss()`, the resident
// set in KB. Exit status: 0, 1 for a compile error, 2 for a run-time error.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <ferite.h>

static FE_NATIVE_FUNCTION(array_size)
{
    FeriteUnifiedArray *a = nullptr;
    ferite_get_parameters(params, 1, &a);
    FE_RETURN_LONG(a->size);
}

static FE_NATIVE_FUNCTION(array_delete_at)
{
    FeriteUnifiedArray *a = nullptr;
    double index = 0;
    ferite_get_parameters(params, 2, &a, &index);
    ferite_uarray_del_index(script, a, static_cast<int>(index));
    FE_RETURN_VOID;
}

static FE_NATIVE_FUNCTION(array_unshift)
{
    ferite_uarray_unshift(script, params[0]->data.aval, params[1]);
    FE_RETURN_VOID;
}

static FE_NATIVE_FUNCTION(string_length)
{
    FeriteString *s = nullptr;
    ferite_get_parameters(params, 1, &s);
    FE_RETURN_LONG(s->length);
}

// The resident set in KB, from /proc/self/statm.
static FE_NATIVE_FUNCTION(bench_rss)
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    FE_RETURN_LONG(resident * (sysconf(_SC_PAGESIZE) / 1024));
}

static FE_NATIVE_FUNCTION(bench_clock)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    FE_RETURN_LONG(t.tv_sec * 1000000L + t.tv_nsec / 1000);
}

static void add(FeriteScript *script, FeriteNamespace *ns, const char *name, FeriteNativeFunction fn,
                const char *signature)
{
    ferite_register_ns_function(script, ns, ferite_create_external_function(script, name, fn, signature));
}

static void report(FeriteScript *script, const char *header)
{
    char *log = ferite_get_error_log(script);
    std::fprintf(stderr, "%s\n%s", header, log);
    ferite_free(log, __FILE__, __LINE__, script);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s case.fe N\n", argv[0]);
        return 1;
    }
    if (!ferite_init(0, nullptr)) return 1;
    FeriteScript *script = ferite_script_compile(argv[1]);
    int rc = 0;
    if (ferite_has_compile_error(script)) {
        report(script, "[ferite: compile]");
        rc = 1;
    } else {
        FeriteNamespace *array = ferite_register_namespace(script, "Array", nullptr);
        add(script, array, "size", array_size, "a");
        add(script, array, "deleteAt", array_delete_at, "an");
        add(script, array, "unshift", array_unshift, "av");
        add(script, ferite_register_namespace(script, "String", nullptr), "length", string_length, "s");
        FeriteNamespace *bench = ferite_register_namespace(script, "Bench", nullptr);
        add(script, bench, "clock", bench_clock, "");
        add(script, bench, "rss", bench_rss, "");
        ferite_register_ns_variable(script, script->mainns, "N",
                                    ferite_create_number_long_variable(script, "N", std::atol(argv[2]), FE_STATIC));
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
