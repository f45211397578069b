// What every embedding case shares: failure reporting, the case list, and a script
// host whose `Test.say(s)` native collects what the script says.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include <ferite.h>

extern int g_failures;

void fail(const char *file, int line, const std::string &what);

#define CHECK(condition, what)                                              \
    do {                                                                    \
        if (!(condition)) fail(__FILE__, __LINE__, std::string(what) + ": " #condition); \
    } while (0)

#define CHECK_EQ(actual, expected, what)                                                   \
    do {                                                                                   \
        auto actual_ = (actual);                                                           \
        auto expected_ = (expected);                                                       \
        if (!(actual_ == expected_))                                                       \
            fail(__FILE__, __LINE__, std::string(what) + ": got " + show(actual_) +        \
                                         ", expected " + show(expected_));                 \
    } while (0)

std::string show(const std::string &s);
std::string show(const char *s);
std::string show(long v);
std::string show(int v);
std::string show(unsigned long v);
std::string show(double v);
std::string show(const void *p);

struct Case {
    std::string name;
    std::function<void()> run;
};
using Cases = std::vector<Case>;

// Compiles source under `filename` (the name error messages use) and registers the
// Test namespace. Checks that the compile succeeded.
FeriteScript *compile(const char *source, const char *filename = "case.fe");

// Executes the script and returns what it said, one line per Test.say call.
// Checks that execution ended without an uncaught error unless `uncaught` is set.
std::string execute(FeriteScript *script, bool uncaught = false);

// Registers a native in `ns` (NULL: the top level), checking the registration succeeded.
FeriteFunction *add_native(FeriteScript *script, FeriteNamespace *ns, const char *name,
                           FeriteNativeFunction fn, const char *signature);
FeriteNamespace *add_namespace(FeriteScript *script, const char *name);

// The error log as text, released with the engine's allocator.
std::string error_log(FeriteScript *script);

std::string bytes(const char *data, size_t length);

void add_result_cases(Cases &cases);
void add_signature_cases(Cases &cases);
void add_parameter_cases(Cases &cases);
void add_object_cases(Cases &cases);
void add_lookup_cases(Cases &cases);
void add_error_cases(Cases &cases);
void add_string_cases(Cases &cases);
void add_lifecycle_cases(Cases &cases);
void add_array_cases(Cases &cases);
