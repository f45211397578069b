// The names of the instructions, made from opcodes.def, and the text
// `ferite --dump` prints: each function's bytecode as the machine runs it,
// after the peephole pass, each instruction with its operands by what they
// are (a local by its slot and name, a constant by its value, a jump by its
// target's address), as opcodes.def describes them.
#include <cstdio>
#include "compiler.h"
#include "script.h"

namespace fe {

const char *const kOpName[OP_COUNT] = {
#define OP(name, length, operands) #name,
#include "opcodes.def"
#undef OP
};

static const char *const kOperands[OP_COUNT] = {
#define OP(name, length, operands) operands,
#include "opcodes.def"
#undef OP
};

static const char *operatorText(int op)
{
    static const char *const text[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>",
                                       "==", "!=", "<", "<=", ">", ">="};
    static_assert(OP_GE - OP_ADD + 1 == sizeof text / sizeof text[0], "the binary operators in one block");
    return op >= OP_ADD && op <= OP_GE ? text[op - OP_ADD] : "?";
}

// One operand, by its kind (opcodes.def); empty when there is nothing to say
// (a flag that is not set).
static std::string operandText(Script *s, const Proto *p, const std::string &kind, long v)
{
    auto n = [](long x) { return std::to_string(x); };
    if (kind == "local") {
        std::string name = v >= 0 && static_cast<size_t>(v) < p->localNames.size() ? symName(p->localNames[v]) : "";
        return "local " + n(v) + (name.empty() ? "" : " (" + name + ")");
    }
    if (kind == "upval") return "upvalue " + n(v);
    if (kind == "const") {
        if (v < 0 || static_cast<size_t>(v) >= p->consts.size()) return "constant " + n(v);
        return "constant " + n(v) + " (" + quotedText(s, p->consts[v]) + ")";
    }
    if (kind == "int") return n(v);
    if (kind == "name") {
        if (v < 0 || static_cast<size_t>(v) >= p->ics.size()) return "name " + n(v);
        return "\"" + p->ics[v].name + "\"";
    }
    if (kind == "to") return "to " + n(v);
    if (kind == "op") return operatorText(static_cast<int>(v));
    if (kind == "argc") return n(v) + (v == 1 ? " argument" : " arguments");
    if (kind == "step") {
        static const char *const steps[] = {"++x", "--x", "x++", "x--"};
        return std::string(steps[v & 3]) + ((v & 4) ? ", tested against a local" : "");
    }
    if (kind == "type") return typeKwName(static_cast<TypeKw>(v));
    if (kind == "child") {
        if (v < 0 || static_cast<size_t>(v) >= p->children.size()) return "closure " + n(v);
        return "closure " + n(v) + " (" + p->children[v]->name + ")";
    }
    if (kind == "decl") return (v & 1) ? "final" : "";   // the name it gives is the local's own
    if (kind == "spill") return v ? "spill in local " + n(v - 1) : "";
    if (kind == "via") return (v & 2) ? "through super" : (v & 1) ? "through self" : "";
    if (!v) return "";
    return kind + " " + n(v);   // depth, pops, size, flags
}

// An instruction's operands, as its entry in opcodes.def names them.
static std::string operandsText(Script *s, const Proto *p, size_t at)
{
    const Ins &x = p->code[at];
    std::string spec = kOperands[x.op], out;
    for (size_t pos = 0; pos < spec.size();) {
        size_t end = spec.find(' ', pos);
        if (end == std::string::npos) end = spec.size();
        std::string field = spec.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = field.find(':');
        std::string where = field.substr(0, colon), kind = field.substr(colon + 1);
        long v;
        if (where == "a") v = x.a;
        else if (where == "b") v = x.b;
        else if (where == "c") v = x.c;
        else if (where == "c.lo") v = static_cast<uint16_t>(x.c);
        else if (where == "c.hi") v = static_cast<uint32_t>(x.c) >> 16;
        else if (at + kOpLength[x.op] - 1 < p->code.size()) v = p->code[at + kOpLength[x.op] - 1].c;   // last
        else continue;
        std::string text = operandText(s, p, kind, v);
        if (!text.empty()) out += (out.empty() ? "" : ", ") + text;
    }
    return out;
}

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
        if (x.op >= OP_COUNT) {
            std::snprintf(line, sizeof line, "  %5zu  line %-5d %s? (%d)\n", i, i < p->lines.size() ? p->lines[i] : 0, indent, x.op);
            out += line;
            continue;
        }
        std::snprintf(line, sizeof line, "  %5zu  line %-5d %s%-14s ", i, i < p->lines.size() ? p->lines[i] : 0, indent,
                      kOpName[x.op]);
        std::string text = line + operandsText(s, p, i);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
        if (i >= coveredUntil) coveredUntil = i + kOpLength[x.op];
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
