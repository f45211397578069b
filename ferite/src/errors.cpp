// Raising errors, the `err` object and the error log.
#include <cstdarg>
#include <cstdio>
#include "script.h"
#include "vm.h"

namespace fe {

// Formats into a stack buffer first and goes to the heap only when the text needs 512 bytes or
// more. The first pass works on a copy because vsnprintf uses up the list it reads, and the second
// pass still needs `ap`; ending `ap` stays the caller's job.
std::string vformat(const char *fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) return "";
    if (n < static_cast<int>(sizeof buf)) return std::string(buf, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), fmt, ap);
    out.resize(n);
    return out;
}

static void setField(Obj *o, const char *name, const Value &v)
{
    int slot = objSlot(o, intern(name));
    if (slot >= 0) setValue(o->fields()[slot], v);
}

// Engine errors write into the current error object, whatever Error subclass
// the script raised it as: it keeps its class and its own fields, and only a
// missing one (or a value that is no Error) is replaced by a fresh Error.
void fillErr(Script *s, const std::string &str, int num)
{
    if (!s->errVar || !s->errorClass) return;
    Value &ev = asValue(s->errVar);
    if (ev.type != T_OBJ || !ev.data.oval || !isSubclass(static_cast<Class *>(ev.data.oval->klass), s->errorClass)) {
        Obj *o = objNew(s, s->errorClass);
        Value nv = mkVoid();
        nv.type = T_OBJ;
        nv.data.oval = o;
        setValue(ev, nv);
        decref(nv);
    }
    Obj *o = vObj(ev);
    Value sv = mkStr(strFromStd(str));
    setField(o, "str", sv);
    decref(sv);
    setField(o, "num", mkInt(num));
}

void recordError(Script *s, int num, const std::string &msg)
{
    // `err.str` gets the whole log gathered so far, not just this message.
    s->errorLog += "Error: " + msg + "\n";
    fillErr(s, s->errorLog, num);
    if (s->errVar && asValue(s->errVar).type == T_OBJ && asValue(s->errVar).data.oval)
        setBacktrace(s, vObj(asValue(s->errVar)));
}

// The error is recorded before the throw, so whoever catches ScriptError finds `err` and the log
// already filled in.
void raise(Script *s, int num, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    recordError(s, num, msg);
    throw ScriptError();
}

void raiseNoted(Script *s, const std::string &note, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vformat(fmt, ap);
    va_end(ap);
    recordError(s, 0, msg);
    // err has the message alone by now; the log goes on to the report.
    s->errorLog += "Error:   " + note + "\n";
    throw ScriptError();
}

void warn(Script *s, const std::string &msg)
{
    s->warnings += "Warning: " + msg + "\n";
}

// The class wins over the namespace; the main namespace and a missing function both read as the
// top level.
static std::string containerName(Script *s, Func *f)
{
    if (!f) return "top-level-script";
    if (f->cls) return f->cls->name;
    if (f->ns && f->ns != s->main) return f->ns->name;
    return "top-level-script";
}

int frameLine(const Frame &fr)
{
    if (!fr.proto || fr.proto->code.empty()) return 0;
    // Looks up the word before `pc`: with `pc` five words into the code, it reads lines[4]. A
    // frame still at its first word gives -1, raised to 0.
    long at = fr.pc - fr.proto->code.data() - 1;
    if (at < 0) at = 0;
    if (at >= static_cast<long>(fr.proto->lines.size())) at = static_cast<long>(fr.proto->lines.size()) - 1;
    return fr.proto->lines[at];
}

void appendTrace(Script *s, const Frame &fr)
{
    if (!fr.proto) return;
    std::string where = fr.proto->mainBody ? std::string("main body")
                                           : "function: '" + fr.proto->name + "' in '" + containerName(s, fr.fn) + "'";
    s->errorLog += "Error: \tin " + fr.proto->file + ":" + std::to_string(frameLine(fr)) + " (" + where + ")\n";
}

void haltForStop(Script *s)
{
    if (s->abortMessage) {
        s->errorLog += std::string("Error: ") + s->abortMessage + "\n";
        for (const Frame *fr = s->frames.end(); fr != s->frames.begin();) appendTrace(s, *--fr);
    }
    throw ScriptStopped();
}

}  // namespace fe
