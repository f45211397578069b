/*
 * Gives the test cases a script host and a way to report failed checks. A case calls compile,
 * which adds the Test.say native to the new script, then registers its own natives and calls
 * execute. That empties one shared buffer, runs the script and returns what Test.say appended. A
 * failed check is printed and counted but does not end the case, so code after it must guard
 * against null itself.
 */
#include "harness.h"
#include <cstdio>

int g_failures = 0;

static std::string g_said;

void fail(const char *file, int line, const std::string &what)
{
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
    g_failures++;
}

std::string show(const std::string &s)
{
    std::string out = "\"";
    // Reading bytes as unsigned keeps values from 128 up positive, so 0xff prints as \xff and not
    // as a sign-extended number.
    for (unsigned char c : s) {
        char buf[8];
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c >= 127) { std::snprintf(buf, sizeof buf, "\\x%02x", c); out += buf; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}
std::string show(const char *s) { return s ? show(std::string(s)) : "NULL"; }
std::string show(long v) { return std::to_string(v); }
std::string show(int v) { return std::to_string(v); }
std::string show(unsigned long v) { return std::to_string(v); }
std::string show(double v) { return std::to_string(v); }
std::string show(const void *p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return p ? buf : "NULL";
}

std::string bytes(const char *data, size_t length) { return std::string(data, length); }

static FE_NATIVE_FUNCTION(test_say)
{
    FeriteString *text = nullptr;
    ferite_get_parameters(params, 1, &text);
    // Appending by length keeps zero bytes inside the text.
    g_said.append(text->data, text->length);
    g_said += '\n';
    FE_RETURN_VOID;
}

FeriteNamespace *add_namespace(FeriteScript *script, const char *name)
{
    FeriteNamespace *ns = ferite_register_namespace(script, name, script->mainns);
    CHECK(ns != nullptr, std::string("registering namespace ") + name);
    return ns;
}

FeriteFunction *add_native(FeriteScript *script, FeriteNamespace *ns, const char *name,
                           FeriteNativeFunction fn, const char *signature)
{
    // The function is returned even if registering it fails; null means it could not be created.
    FeriteFunction *f = ferite_create_external_function(script, name, fn, signature);
    CHECK(f != nullptr, std::string("creating native ") + name + "(\"" + signature + "\")");
    if (!f) return nullptr;
    CHECK(ferite_register_ns_function(script, ns ? ns : script->mainns, f),
          std::string("registering native ") + name);
    return f;
}

std::string error_log(FeriteScript *script)
{
    char *log = ferite_get_error_log(script);
    // The text is copied before the engine's buffer is freed, and a null log becomes an empty
    // string.
    std::string text = log ? log : "";
    ferite_free(log, __FILE__, __LINE__, script);
    return text;
}

FeriteScript *compile(const char *source, const char *filename)
{
    FeriteScript *script = ferite_compile_string(source, filename);
    CHECK(script != nullptr, "ferite_compile_string returns a script");
    if (ferite_has_compile_error(script))
        fail(__FILE__, __LINE__, "compile failed: " + error_log(script));
    add_native(script, add_namespace(script, "Test"), "say", test_say, "s");
    return script;
}

std::string execute(FeriteScript *script, bool uncaught)
{
    g_said.clear();
    // The result is ignored: success is judged by the error state, so a run stopped by the host
    // passes here.
    ferite_script_execute(script);
    if (!uncaught && ferite_has_runtime_error(script))
        fail(__FILE__, __LINE__, "uncaught error: " + error_log(script));
    return g_said;
}
