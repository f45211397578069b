// err.backtrace: the call stack as a script sees it, one keyed array per frame,
// innermost first, with copies of each frame's locals.
//
// Errors are made and caught deep in a recursion over and over, and each one
// records the whole stack, most of it the same frames as the error before. An
// entry of the error it replaces that holds exactly what the frame's new entry
// would is taken over as it is: arrays are values, so sharing one is unseen,
// and the locals it copied are the same values, so nothing is let go sooner or
// later than before. Checking an entry costs a few comparisons; making one
// costs a dozen allocations.
#include <string_view>
#include "vm.h"

namespace fe {

namespace {

// What a frame's entry holds besides its locals, in the entry's order.
struct FrameHead {
    std::string_view function, file, container;
    Value line, isStatic;
};

FrameHead frameHead(const Frame &fr)
{
    FrameHead h;
    h.function = fr.proto->mainBody ? std::string_view("top-level-script") : std::string_view(fr.proto->name);
    h.file = fr.proto->file;
    // An empty text still points somewhere: its bytes are copied and compared.
    h.container = fr.fn && fr.fn->cls ? std::string_view(fr.fn->cls->name) : std::string_view("");
    h.line = mkInt(frameLine(fr));
    h.isStatic = mkBool(fr.fn && fr.fn->is_static);
    return h;
}

// A slot without a name keeps a reference for a call's argument, which may be
// out of date once that call has returned: the entry leaves it out.
bool listed(const Proto *p, int slot)
{
    return slot < static_cast<int>(p->localNames.size()) && !symName(p->localNames[slot]).empty();
}

// A local as the entry copies it: what a closure's cell or a reference holds.
Value localValue(const Frame &fr, int slot)
{
    Value v = fr.base[slot];
    if (v.type == T_CELL) v = vCell(v)->v;
    if (v.type == T_REF) v = *refRead(v);
    return unflagged(v);
}

bool sameText(const Str *s, std::string_view text)
{
    return s && s->length == text.size() && std::memcmp(s->data, text.data(), text.size()) == 0;
}

bool sameValue(const Value &a, const Value &b)
{
    uint64_t wa[2], wb[2];
    std::memcpy(wa, &a, sizeof wa);
    std::memcpy(wb, &b, sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1];
}

bool sameStrValue(const Value &v, std::string_view text)
{
    return v.type == T_STR && !v.flags && !v.state && !v.aux && sameText(vStr(v), text);
}

// Whether key is "<slot>:<name>", without making that text.
bool sameLocalKey(const Str *key, int slot, const std::string &name)
{
    char digits[12];
    char *d = digits + sizeof digits;
    *--d = ':';
    do *--d = static_cast<char>('0' + slot % 10);
    while ((slot /= 10) > 0);
    size_t n = digits + sizeof digits - d;
    return key && key->length == n + name.size() && std::memcmp(key->data, d, n) == 0 &&
           std::memcmp(key->data + n, name.data(), name.size()) == 0;
}

bool sameLocals(const Frame &fr, const Value &v)
{
    if (v.type != T_ARR || v.flags || v.aux) return false;
    const Arr *vars = vArr(v);
    int at = 0;
    for (int slot = 0; slot < fr.proto->nlocals; slot++) {
        if (!listed(fr.proto, slot)) continue;
        if (at == vars->size) return false;
        const Elem &e = vars->items[at++];
        if (!sameLocalKey(e.key(), slot, symName(fr.proto->localNames[slot])) || !sameValue(e.v, localValue(fr, slot)))
            return false;
    }
    return at == vars->size;
}

bool keyed(const Elem &e, std::string_view key) { return sameText(e.key(), key); }

// Whether an entry of an earlier backtrace holds exactly what the frame's would.
bool sameEntry(const Frame &fr, const FrameHead &h, const Value &entry)
{
    if (entry.type != T_ARR || vArr(entry)->size != 6) return false;
    const Elem *e = vArr(entry)->items;
    return keyed(e[0], "function") && sameStrValue(e[0].v, h.function) && keyed(e[1], "file") &&
           sameStrValue(e[1].v, h.file) && keyed(e[2], "line") && sameValue(e[2].v, h.line) &&
           keyed(e[3], "static") && sameValue(e[3].v, h.isStatic) && keyed(e[4], "container") &&
           sameStrValue(e[4].v, h.container) && keyed(e[5], "variables") && sameLocals(fr, e[5].v);
}

Value newEntry(const Frame &fr, const FrameHead &h)
{
    Arr *e = arrNew();
    auto put = [&](const char *k, Value v) {
        arrAppend(e, v, strNew(k, std::strlen(k)));
        decref(v);
    };
    auto text = [](std::string_view t) { return mkStr(strNew(t.data(), t.size())); };
    put("function", text(h.function));
    put("file", text(h.file));
    put("line", h.line);
    put("static", h.isStatic);
    put("container", text(h.container));
    Arr *vars = arrNew();
    for (int slot = 0; slot < fr.proto->nlocals; slot++) {
        if (!listed(fr.proto, slot)) continue;
        std::string key = std::to_string(slot) + ":" + symName(fr.proto->localNames[slot]);
        arrAppend(vars, localValue(fr, slot), strFromStd(key));
    }
    put("variables", mkArr(vars));
    return mkArr(e);
}

// The backtrace field of the current err, when it has one.
const Value *errBacktrace(Script *s)
{
    if (!s->errVar) return nullptr;
    const Value &ev = asValue(s->errVar);
    if (ev.type != T_OBJ || !ev.data.oval) return nullptr;
    int slot = objSlot(vObj(ev), intern("backtrace"));
    return slot < 0 ? nullptr : &vObj(ev)->fields()[slot];
}

}  // namespace

Value backtraceArray(Script *s, const Value *earlier)
{
    const Arr *before = earlier && earlier->type == T_ARR ? vArr(*earlier) : nullptr;
    long shown = 0;
    for (const Frame *fr = s->frames.begin(); fr != s->frames.end(); fr++)
        if (fr->proto) shown++;
    Arr *out = arrNew();
    for (size_t i = s->frames.size(); i-- > 0;) {
        const Frame &fr = s->frames[i];
        if (!fr.proto) continue;
        // The stack grows and shrinks at its inner end: an earlier backtrace's entries
        // line up with these frames from the outermost one.
        long at = before ? before->size - shown + out->size : -1;
        FrameHead h = frameHead(fr);
        Value entry;
        if (at >= 0 && sameEntry(fr, h, before->items[at].v)) {
            entry = mkArr(vArr(before->items[at].v));
            incref(entry);
        } else {
            entry = newEntry(fr, h);
        }
        arrAppend(out, entry, nullptr);
        decref(entry);
    }
    return mkArr(out);
}

void setBacktrace(Script *s, Obj *o)
{
    int slot = objSlot(o, intern("backtrace"));
    if (slot < 0) return;
    // A fresh Error has no backtrace yet; the one err holds is the nearest earlier.
    const Value *earlier = &o->fields()[slot];
    if (earlier->type != T_ARR || vArr(*earlier)->size == 0) earlier = errBacktrace(s);
    Value bt = backtraceArray(s, earlier);
    setValue(o->fields()[slot], bt);
    decref(bt);
}

}  // namespace fe
