// Compile and run-time error states, the error log's text, and errors set or raised by natives.
#include "harness.h"

namespace {

// Checks how the engine reports errors at compile time, at run time and from natives, with each
// group driven by a table of script sources. A row is compiled and executed on a script of its
// own, so an error state cannot carry over to the next row. The run-time and log rows share the
// natives that register_errors() adds between compiling and executing. Compile rows and run-time
// rows are looped over inside one case each, while each log row becomes a case of its own.
struct CompileRow {
    const char *source;
    bool fails;
};

// An empty source is valid, and so is an iferr block. The failing rows cover a missing semicolon,
// an unclosed string, an unclosed comment, an unknown module, a declaration after a statement and
// a malformed parameter list.
const CompileRow COMPILES[] = {
    {"number x = 1;\n", false},
    {"", false},
    {"number x;\niferr { x = 1; } fix { x = 2; }\n", false},
    {"number x = 1\n", true},
    {"string s = \"open;\n", true},
    {"/* open comment\n", true},
    {"uses \"no_such_module\";\n", true},
    {"number x;\nx = 1;\nnumber y;\n", true},
    {"function f( { }\n", true},
};

void compile_errors()
{
    for (const CompileRow &row : COMPILES) {
        // Calls the engine directly because the harness's compile() counts a failed compile as a
        // test failure.
        FeriteScript *script = ferite_compile_string(row.source, "compile.fe");
        CHECK_EQ(ferite_has_compile_error(script) != 0, row.fails, "ferite_has_compile_error for " + show(row.source));
        // Even a failed compile gives a script object, which holds the log and has to be deleted
        // like any other.
        std::string log = error_log(script);
        if (row.fails) {
            CHECK_EQ(log.substr(0, 7), std::string("Error: "), "the log of " + show(row.source));
            // Execution is tried on purpose: it must return 0 and add its own message to the log.
            CHECK_EQ(ferite_script_execute(script), 0, "executing a script whose compile failed");
            CHECK(error_log(script).find("Unable to execute script") != std::string::npos,
                  "executing a failed compile says so");
        } else {
            // Warnings do not make a compile fail, so the log need not be empty. The 9 is the
            // length of "Warning: ", as 7 is that of "Error: " above.
            CHECK(log.empty() || log.substr(0, 9) == "Warning: ", "only warnings in the log of " + show(row.source));
            CHECK(ferite_script_execute(script) != 0, "executing " + show(row.source));
            CHECK(!ferite_has_runtime_error(script), "no run-time error for " + show(row.source));
        }
        ferite_script_delete(script);
    }
}

FE_NATIVE_FUNCTION(soft_error)
{
    // Setting an error fills in err but raises nothing: the script carries on after the call and
    // reads "soft 1" and 7 from err. The false result lets a script test for the failure with an
    // if.
    ferite_set_error(script, 7, "soft %d", 1);
    FE_RETURN_FALSE;
}

FE_NATIVE_FUNCTION(hard_error)
{
    // The native itself runs on to its return; the error takes effect in the script, which skips
    // the statements after the call.
    ferite_error(script, 3, "hard failure %s", "here");
    FE_RETURN_VOID;
}

FE_NATIVE_FUNCTION(hard_error_null)
{
    ferite_error(script, 4, "hard and null");
    // Returning null after raising an error must work just like FE_RETURN_VOID: the handler still
    // runs and sees number 4.
    return nullptr;
}

void register_errors(FeriteScript *script)
{
    FeriteNamespace *e = add_namespace(script, "E");
    add_native(script, e, "soft", soft_error, "");
    add_native(script, e, "hard", hard_error, "");
    add_native(script, e, "hardNull", hard_error_null, "");
}

struct RuntimeRow {
    const char *source;
    // Used twice: it tells execute() that an uncaught error is expected, and it is the value
    // ferite_has_runtime_error must give afterwards. An error caught by a monitor block therefore
    // leaves that state clear.
    bool uncaught;
    const char *said;
};

// A raised error puts "Error: " and a newline into err.str, so that row expects a blank line; the
// text of a set error is stored as it was formatted.
const RuntimeRow RUNTIMES[] = {
    {"number x = 1;\nTest.say(\"\" + x);\n", false, "1\n"},
    {"number x;\nx = 1 / 0;\nTest.say(\"after\");\n", true, ""},
    {"number x;\nmonitor { x = 1 / 0; } handle { Test.say(\"caught\"); }\nTest.say(\"after\");\n", false, "caught\nafter\n"},
    {"E.hard();\nTest.say(\"after\");\n", true, ""},
    {"monitor { E.hard(); Test.say(\"not reached\"); } handle { Test.say(\"caught \" + err.num); }\n"
     "Test.say(\"after\");\n",
     false, "caught 3\nafter\n"},
    {"monitor { E.hard(); } handle { Test.say(err.str); }\n", false, "Error: hard failure here\n\n"},
    {"monitor { E.hardNull(); } handle { Test.say(\"caught \" + err.num); }\n", false, "caught 4\n"},
    {"if (!E.soft()) Test.say(err.str + \"|\" + err.num);\nTest.say(\"after\");\n", false, "soft 1|7\nafter\n"},
    {"monitor { E.soft(); Test.say(\"continued \" + err.str); } handle { Test.say(\"raised\"); }\n", false,
     "continued soft 1\n"},
};

void runtime_states()
{
    for (const RuntimeRow &row : RUNTIMES) {
        FeriteScript *script = compile(row.source);
        register_errors(script);
        // Checked before execution so that a state seen afterwards can only come from running the
        // script.
        CHECK(!ferite_has_runtime_error(script), "no run-time error before executing " + show(row.source));
        std::string said = execute(script, row.uncaught);
        CHECK_EQ(said, std::string(row.said), "what " + show(row.source) + " says");
        CHECK_EQ(ferite_has_runtime_error(script) != 0, row.uncaught, "ferite_has_runtime_error for " + show(row.source));
        ferite_script_delete(script);
    }
}

struct LogRow {
    const char *name;
    const char *source;
    const char *log;
};

// After the message the log lists the calls from the innermost outwards, each with the line being
// run there: 2 in c, 4 in b, 5 in the main body. A native adds no entry, so the last row starts at
// the script function that called E.hard().
const LogRow LOGS[] = {
    {"top-level functions",
     "function c() {\n"
     "    return 1 + \"x\";\n"
     "}\n"
     "function b() { return c(); }\n"
     "b();\n",
     "Error: Can't add variables of type number and string\n"
     "Error: \tin trace.fe:2 (function: 'c' in 'top-level-script')\n"
     "Error: \tin trace.fe:4 (function: 'b' in 'top-level-script')\n"
     "Error: \tin trace.fe:5 (main body)\n"},
    {"namespace function and static method",
     "namespace N {\n"
     "    function a() { return K.b(); }\n"
     "}\n"
     "class K {\n"
     "    static function b() {\n"
     "        number z = 0;\n"
     "        return 1 / z;\n"
     "    }\n"
     "}\n"
     "N.a();\n",
     "Error: Divide By Zero Error\n"
     "Error: \tin trace.fe:7 (function: 'b' in 'K')\n"
     "Error: \tin trace.fe:2 (function: 'a' in 'N')\n"
     "Error: \tin trace.fe:10 (main body)\n"},
    {"native error",
     "function c() { E.hard(); }\n"
     "function b() {\n"
     "    c();\n"
     "}\n"
     "b();\n",
     "Error: hard failure here\n"
     "Error: \tin trace.fe:1 (function: 'c' in 'top-level-script')\n"
     "Error: \tin trace.fe:3 (function: 'b' in 'top-level-script')\n"
     "Error: \tin trace.fe:5 (main body)\n"},
};

void run_log_row(const LogRow &row)
{
    // The file name has to be trace.fe, as the expected logs contain it.
    FeriteScript *script = compile(row.source, "trace.fe");
    register_errors(script);
    CHECK_EQ(ferite_script_execute(script), 0, "ferite_script_execute after an uncaught error");
    CHECK(ferite_has_runtime_error(script), "ferite_has_runtime_error");
    CHECK_EQ(error_log(script), std::string(row.log), "the error log");
    ferite_script_delete(script);
}

}  // namespace

void add_error_cases(Cases &cases)
{
    cases.push_back({"errors/compile error state", compile_errors});
    cases.push_back({"errors/run-time error state, ferite_error and ferite_set_error", runtime_states});
    // The case runs long after this loop has ended; capturing `row` by reference works because it
    // refers to an element of LOGS, which lasts as long as the program.
    for (const LogRow &row : LOGS)
        cases.push_back({std::string("errors/log two calls deep, ") + row.name, [&row] { run_log_row(row); }});
}
