// Bytecode: what the compiler emits and the VM runs. A stack machine whose
// locals live in the frame's first slots, so arguments become parameters in
// place. The instructions are listed in opcodes.def.
#pragma once
#include <string>
#include <vector>
#include "rt.h"

namespace fe {

enum Op : uint8_t {
#define OP(name, length, operands) OP_##name,
#include "opcodes.def"
#undef OP
    OP_COUNT
};
static_assert(OP_COUNT <= 256, "opcodes fit in a byte");

// The operators the fused forms have one form each for (opcodes.def), and the rest.
#define FE_EACH_ARITH(M) M(ADD) M(SUB) M(MUL) M(DIV) M(MOD)
#define FE_EACH_COMPARE(M) M(EQ) M(NE) M(LT) M(LE) M(GT) M(GE)
#define FE_EACH_BITWISE(M) M(BAND) M(BOR) M(BXOR) M(SHL) M(SHR)

// How many instruction words each form covers, by opcode: the machine skips
// what a fused form did by it, so it is stated once, in opcodes.def.
inline constexpr uint8_t kOpLength[OP_COUNT] = {
#define OP(name, length, operands) length,
#include "opcodes.def"
#undef OP
};
extern const char *const kOpName[OP_COUNT];

// What peephole.cpp and the machine rely on in the layout of opcodes.def: the
// operators in one block each, in the order above, and each family of fused
// forms one form per operator in that same order, so that a family's form for
// an operator is its first form + (operator - first operator).
static_assert(OP_MOD - OP_ADD == 4 && OP_GE - OP_EQ == 5 && OP_SHR - OP_BAND == 4, "the operators' blocks");
#define OP(name, length, operands)
#define ARITH(F, N, S)                                                                                         \
    static_assert(OP_##F##_SUB - OP_##F##_ADD == OP_SUB - OP_ADD && OP_##F##_MUL - OP_##F##_ADD == OP_MUL - OP_ADD && \
                      OP_##F##_DIV - OP_##F##_ADD == OP_DIV - OP_ADD && OP_##F##_MOD - OP_##F##_ADD == OP_MOD - OP_ADD, \
                  #F ": one form per operator, in the operators' order");
#define COMPARE(F, N, S)                                                                                     \
    static_assert(OP_##F##_NE - OP_##F##_EQ == OP_NE - OP_EQ && OP_##F##_LT - OP_##F##_EQ == OP_LT - OP_EQ &&     \
                      OP_##F##_LE - OP_##F##_EQ == OP_LE - OP_EQ && OP_##F##_GT - OP_##F##_EQ == OP_GT - OP_EQ &&  \
                      OP_##F##_GE - OP_##F##_EQ == OP_GE - OP_EQ,                                         \
                  #F ": one form per operator, in the operators' order");
#include "opcodes.def"
#undef OP
#undef ARITH
#undef COMPARE

// Rewrites common instruction sequences of a finished Proto into fused forms.
void optimize(Proto *p);

struct Ins {
    uint8_t op;
    uint8_t a;
    uint16_t b;
    int32_t c;
};

// An inline cache: the name an instruction looks up, and what it found last.
struct IC {
    // Fields: the shape of the objects (Obj::shape) whose field `field` this
    // instruction last reached, its access allowed; 0 for none. The machine's
    // short ways read and write it without the general rules.
    uint32_t shape = 0;
    uint32_t field = 0;
    void *key = nullptr;      // class or namespace the entry was found for
    uint64_t epoch = 0;
    void *found = nullptr;    // NsEntry*, Func*, or slot index
    Func *fn = nullptr;       // calls by name: the entry's function, one load nearer
    intptr_t slot = -1;
    uint32_t sym = 0;
    std::string name;
    // Method calls that meet several classes (virtual calls) keep a few more.
    struct Entry { void *key; void *found; };
    Entry poly[4] = {};
    uint64_t polyEpoch = 0;
    uint8_t polyNext = 0;
    void *lookup(void *k, uint64_t e) const
    {
        if (key == k && epoch == e) return found;
        if (polyEpoch != e) return nullptr;
        for (const Entry &p : poly)
            if (p.key == k) return p.found;
        return nullptr;
    }
    void remember(void *k, uint64_t e, void *f)
    {
        if (!key || epoch != e || key == k) {
            key = k;
            epoch = e;
            found = f;
            return;
        }
        if (polyEpoch != e) {
            for (Entry &p : poly) p = {nullptr, nullptr};
            polyEpoch = e;
        }
        poly[polyNext] = {k, f};
        polyNext = static_cast<uint8_t>((polyNext + 1) % 4);
    }
};

// Where a closure's upvalue comes from when the closure is made: the
// enclosing frame's local (index: its slot) or the enclosing closure's own
// upvalue (index: its position). A copied one is a value nothing changes after
// the closure is made, which the closure keeps itself; the others are cells
// shared with the frame and its other closures.
struct Capture {
    bool fromLocal;
    bool copied;
    uint16_t index;
};

struct Proto {
    std::string name;          // "!__start__", "entry:FILE", a function name, "invoke"
    bool mainBody = false;     // a file's main body or eval's code, which traces call the main body
    std::string file;
    std::vector<Ins> code;
    std::vector<int> lines;
    std::vector<Value> consts;
    std::vector<IC> ics;
    std::vector<uint32_t> localNames;  // symbols, by slot
    std::vector<uint16_t> cellSlots;   // slots closures share: made into cells at entry
    uint32_t objectParams = 0;         // bit i: parameter i may hold an object, so it is named at entry
    std::vector<Capture> captures;     // closures: where each upvalue comes from
    std::vector<Proto *> children;
    int nparams = 0;
    int nlocals = 0;
    // What the locals after the parameters hold when a call enters: void, or
    // for a declaration at the top of the body that needs nothing made (a
    // number, a boolean, an object, void), its type's initial value under its
    // name, so that the declaration itself runs no instruction.
    std::vector<Value> localInit;
    Func *closureFunc = nullptr;       // closures: the invoke method made for this body
    Class *closureClass = nullptr;
    ~Proto();
};

}  // namespace fe
