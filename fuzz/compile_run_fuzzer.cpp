// libFuzzer target: compiles the input as a script and, if it compiles, runs it
// under an instruction budget so that endless loops and recursion end quickly.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <ferite.h>

// Every seed script runs to its end within it. Twice as much lets a loop that
// grows a string by one character a turn copy gigabytes, which under the
// sanitizers takes longer than the per-input timeout.
static const unsigned long kBudget = 50000;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Scripts print; their output would drown libFuzzer's own reports on stderr.
    // And a script reading the console must see its end, not wait for a user.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "r", stdin)) return 0;
    ferite_init(0, nullptr);
    ferite_set_instruction_budget(kBudget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The engine takes a C string: a NUL would silently hide the rest of the
    // input, so such inputs are not worth running.
    if (std::memchr(data, 0, size)) return -1;
    std::string source(reinterpret_cast<const char *>(data), size);
    FeriteScript *script = ferite_compile_string(source.c_str(), "fuzz.fe");
    if (!script) return 0;
    if (!ferite_has_compile_error(script)) {
        ferite_reset_errors(script);
        ferite_script_execute(script);
    }
    ferite_script_delete(script);
    return 0;
}
