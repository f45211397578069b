// The embedding interface exercised the way the game runtime's native modules use it.
//   embed_test [--known-failing FILE] [CASE...]
// Each case runs in a child process of its own, so a crash or a leak report is pinned
// to the case that caused it and the others still run. Cases named in the known-failing
// file are engine faults waiting for a fix: they must still fail, and are reported apart.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include "harness.h"

static std::set<std::string> read_known_failing(const char *path)
{
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

static int run_here(const Case &c)
{
    ferite_init(0, nullptr);
    c.run();
    ferite_deinit();
    return g_failures ? 1 : 0;
}

// The case's verdict: true when it passed.
static bool run_in_child(const Case &c)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) std::exit(run_here(c));
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) std::printf("  killed by signal %d\n", WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char **argv)
{
    std::set<std::string> known;
    std::vector<std::string> only;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--known-failing") == 0 && i + 1 < argc) known = read_known_failing(argv[++i]);
        else only.push_back(argv[i]);
    }
    Cases cases;
    add_result_cases(cases);
    add_signature_cases(cases);
    add_parameter_cases(cases);
    add_object_cases(cases);
    add_lookup_cases(cases);
    add_error_cases(cases);
    add_string_cases(cases);
    add_lifecycle_cases(cases);
    add_array_cases(cases);

    if (only.size() == 1) {
        for (const Case &c : cases)
            if (c.name == only[0]) return run_here(c);
        std::fprintf(stderr, "no case %s\n", only[0].c_str());
        return 1;
    }
    int failed = 0;
    for (const Case &c : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        bool expected_fail = known.count(c.name) != 0;
        if (expected_fail) std::printf("[known fault] %s\n", c.name.c_str());
        bool passed = run_in_child(c);
        if (expected_fail && passed) {
            std::printf("FIXED %s: now passes, remove it from the known-failing list\n", c.name.c_str());
            failed++;
        } else if (expected_fail) {
            std::printf("expected failure %s\n", c.name.c_str());
        } else if (!passed) {
            std::printf("FAIL %s\n", c.name.c_str());
            failed++;
        } else {
            std::printf("ok %s\n", c.name.c_str());
        }
    }
    return failed ? 1 : 0;
}
