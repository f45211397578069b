// The instruction table made from opcodes.def, and the text `ferite --dump`
// prints: each function's bytecode as the machine runs it, after the peephole
// pass.
#include <cstdio>
#include "script.h"

namespace fe {

const uint8_t kOpLength[OP_COUNT] = {
#define OP(name, length) length,
#include "opcodes.def"
#undef OP
};

const char *const kOpName[OP_COUNT] = {
#define OP(name, length) #name,
#include "opcodes.def"
#undef OP
};

static void dumpProto(Script *s, const Proto *p, std::string &out)
{
    char line[160];
    std::snprintf(line, sizeof line, "function %s (%s): %d parameters, %d locals, %zu words\n", p->name.c_str(),
                  p->file.c_str(), p->nparams, p->nlocals, p->code.size());
    out += line;
    for (size_t i = 0; i < p->consts.size(); i++) out += "  constant " + std::to_string(i) + ": " + quotedText(s, p->consts[i]) + "\n";
    // The words a fused form covers follow it, set in, as the rest of its sequence.
    size_t coveredUntil = 0;
    for (size_t i = 0; i < p->code.size(); i++) {
        const Ins &x = p->code[i];
        const char *indent = i < coveredUntil ? "  | " : "";
        std::snprintf(line, sizeof line, "  %5zu  line %-5d %s%-14s a=%d b=%d c=%d\n", i, i < p->lines.size() ? p->lines[i] : 0,
                      indent, x.op < OP_COUNT ? kOpName[x.op] : "?", x.a, x.b, x.c);
        out += line;
        if (i >= coveredUntil && x.op < OP_COUNT) coveredUntil = i + kOpLength[x.op];
    }
}

std::string dumpBytecode(Script *s)
{
    std::string out;
    for (Func *f : s->funcs) {
        if (!f->proto) continue;
        if (!out.empty()) out += "\n";
        dumpProto(s, f->proto, out);
    }
    return out;
}

}  // namespace fe
