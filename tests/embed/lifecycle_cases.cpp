// Several scripts alive in one process, destructors for every remaining object at
// deletion (cycles included), and a second engine start after ferite_deinit.
#include "harness.h"

namespace {

FE_NATIVE_FUNCTION(count_destructor)
{
    ++*static_cast<int *>(function->odata);
    FE_RETURN_VOID;
}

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

const int GARBAGE_NODES = 12;

// Each script counts its own destructor calls in `count`.
FeriteScript *garbage_script(int *count)
{
    *count = 0;
    FeriteScript *script = compile(GARBAGE);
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
        set_argv(names[i]);
        scripts[i] = garbage_script(&counts[i]);
    }
    FeriteScript *broken = ferite_compile_string("number x = ;\n", "broken.fe");
    CHECK(ferite_has_compile_error(broken), "the broken script fails to compile");
    for (int i = 3; i >= 0; i--)
        CHECK_EQ(execute(scripts[i]), std::string(names[i]) + "\n", "script " + std::to_string(i));
    ferite_script_delete(scripts[1]);
    CHECK_EQ(counts[1], GARBAGE_NODES, "destructors of the script deleted first");
    ferite_script_delete(broken);
    for (int i : {0, 3, 2}) {
        CHECK(counts[i] < GARBAGE_NODES, "script " + std::to_string(i) + " keeps its live objects until deleted");
        ferite_script_delete(scripts[i]);
        CHECK_EQ(counts[i], GARBAGE_NODES, "destructors of script " + std::to_string(i));
    }
}

void restart()
{
    for (int round = 0; round < 3; round++) {
        if (round) CHECK(ferite_init(0, nullptr), "ferite_init after ferite_deinit");
        std::string name = "round" + std::to_string(round);
        set_argv(name.c_str());
        int count;
        FeriteScript *script = garbage_script(&count);
        CHECK_EQ(execute(script), name + "\n", "the script in " + name);
        ferite_script_delete(script);
        CHECK_EQ(count, GARBAGE_NODES, "destructors in " + name);
        ferite_deinit();
    }
    ferite_init(0, nullptr);
}

}  // namespace

void add_lifecycle_cases(Cases &cases)
{
    cases.push_back({"lifecycle/several scripts in one process", several_scripts});
    cases.push_back({"lifecycle/init again after deinit", restart});
}
