// Bytecode: what the compiler emits and the VM runs. A stack machine whose
// locals live in the frame's first slots, so arguments become parameters in place.
#pragma once
#include <string>
#include <vector>
#include "rt.h"

namespace fe {

enum Op : uint8_t {
    OP_NOP,
    OP_CONST,        // c: constant index
    OP_INT,          // c: immediate
    OP_VOID, OP_NULL, OP_TRUE, OP_FALSE,
    OP_POP,
    OP_DUP,
    OP_LOCAL,        // b: slot
    OP_SETLOCAL,     // b: slot; assigns the top, leaves it
    OP_CELL,         // b: slot holding a cell
    OP_SETCELL,
    OP_UPVAL,        // b: index into the closure's cells
    OP_SETUPVAL,
    OP_GLOBAL,       // c: ic index (name in ic)
    OP_SETGLOBAL,
    OP_REFLOCAL, OP_REFCELL, OP_REFUPVAL, OP_REFGLOBAL,
    OP_REFDYN,       // c: distance below the top of the stack slot to refer to
    OP_REFCONST,     // c: constant index; a reference to the (constant) literal itself
    OP_INCLOCAL,     // b: slot; a: 0 ++x, 1 --x, 2 x++, 3 x--
    OP_MEMBERARG,    // c: ic; an object's field as a reference, anything else as MEMBER
    OP_SELF,
    OP_SUPER,
    OP_MEMBER,       // c: ic index (member name in ic); pops base
    OP_SUPERMEMBER,  // c: ic
    OP_REFMEMBER,    // c: ic; base ref/value -> ref
    OP_INDEX,        // pops index, base
    OP_REFINDEX,     // pops index, base ref -> ref
    OP_REFAPPEND,    // base ref -> ref to a new element
    OP_ELEMREF,      // [index][base ref] -> element reference (arguments and receivers)
    OP_TOKEY,        // replaces an object index by its hash() string
    OP_SLICE,        // a: bit 0 lower missing, bit 1 upper missing; pops [hi] [lo] base
    OP_STORE,        // pops ref, the value below it and b further slots; assigns; pushes the value
    OP_DEREF,        // top ref -> its value
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD,
    OP_BAND, OP_BOR, OP_BXOR, OP_SHL, OP_SHR,
    OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE,
    OP_NEG, OP_POS, OP_NOT,
    OP_ISA,          // a: TypeKw
    OP_INSTANCEOF,   // pops class value, value
    OP_JMP,          // c: target
    OP_JFALSE,       // pops; c: target
    OP_JTRUE,
    OP_ANDJ,         // pops; if false pushes false and jumps to c
    OP_ORJ,          // pops; if true pushes true and jumps to c
    OP_PREINC, OP_PREDEC, OP_POSTINC, OP_POSTDEC,   // pop ref and b further slots
    // Calls: [args...][block if b][designator] -- the designator (receiver, class) is on top,
    // so the arguments sit where the callee's frame begins.
    OP_CALL,         // c: ic (function name); a: argc; b: 1 when a block object follows the args
    OP_METHOD,       // c: ic (method name); a: argc; b: block flag; receiver on top
    OP_SUPERMETHOD,  // c: ic
    OP_NEW,          // a: argc; class value on top
    OP_SUPERCTOR,    // a: argc; b: block
    OP_SELFCTOR,
    OP_ARRAY,        // c: capacity hint
    OP_ARRAYADD,     // pops value; array stays
    OP_ARRAYKEY,     // pops value, key
    OP_CLOSURE,      // c: child proto index
    OP_RETURN,       // pops value
    OP_RETVOID,
    OP_MONITOR,      // c: handler target
    OP_UNMONITOR,
    OP_RAISE,
    OP_CASEEQ,       // switch test: pops case value, keeps the switch value, pushes bool
    OP_RESET,        // b: slot; a: TypeKw; c: the name's tag << 1 | 1 when final -- a local declaration
    OP_RESETCELL,
    OP_HANDLEVAR,    // b: slot; stores err into a handle (name) variable
    OP_ARGUMENTS,
    OP_RECIPIENT,
    OP_DELIVER,      // a: argc
    OP_EVAL,
    OP_INCLUDE,
    // Fused forms written over the first instruction of a common sequence by
    // optimize(). The rest of the sequence stays in place: the fused form
    // skips it on its fast path, and otherwise does what the first
    // instruction did and lets the rest run, so a jump into the middle of a
    // sequence still finds the original instructions.
    OP_JCMPF,        // CMP a; JFALSE            (target in the JFALSE)
    OP_JCMPIF,       // INT c; CMP a; JFALSE     (target in the CMP's c)
    OP_JLCMPIF,      // LOCAL b; INT; CMP a; JFALSE   (k in the INT, target in the CMP's c)
    OP_JLLCMPF,      // LOCAL b; LOCAL; CMP a; JFALSE (target in the CMP's c)
    OP_ADDI,         // INT c; ADD
    OP_SUBI,         // INT c; SUB
    OP_LADDI,        // LOCAL b; INT; ADD
    OP_LSUBI,        // LOCAL b; INT; SUB
    OP_SELFMEMBER,   // SELF; MEMBER (ic in the MEMBER)
    OP_SETLOCALPOP,  // SETLOCAL b; POP
    OP_INCLOCALPOP,  // INCLOCAL; POP
    OP_LLBIN,        // LOCAL b; LOCAL; BINOP a
    OP_LOCALOPPOP,   // LOCALOP; POP
    // Not a fused form: `x op= v` on a plain local, applied in place, which
    // lets `s += "..."` grow a string that nothing else holds.
    OP_LOCALOP,      // b: slot; a: the operator; pops v, pushes the new value
    OP_STOREMEMBER,  // [value][base or base ref] -> value; c: ic; a: base is self
    OP_LLINDEX,      // LOCAL b; LOCAL; INDEX
    OP_BINI,         // INT c; BINOP a   (the other constant operators than + and -)
    OP_BINL,         // LOCAL b; BINOP a
    OP_JCMPLF,       // LOCAL b; CMP a; JFALSE   (target in the CMP's c)
    OP_APPENDLOCAL,  // `a[] = v` for a local a: b: its slot; leaves v
    OP_SETINDEXLLPOP,   // SETINDEXLL; POP
    OP_INCUPVAL,     // b: upvalue; a: as INCLOCAL
    OP_SETUPVALPOP,  // SETUPVAL; POP
    OP_INCJMP,       // INCLOCAL b; POP; JMP   (target in the JMP)
    OP_SETINDEXLL,   // `a[i] = v` for locals a and i: b: a's slot; c: i's slot
    OP_JCMPKF,       // CONST c; CMP a; JFALSE   (target in the CMP's c)
    OP_BINK,         // CONST c; BINOP a
    OP_FORSTEP,      // INCJMP whose target is a JLLCMPF or JLCMPIF: steps, tests and branches
    OP_FORSTEPL,     // LOCAL b; LOCALOP (+= or -=); POP; JMP to a JLLCMPF or JLCMPIF: the same
    OP_FORSTEPI,     // INT c; LOCALOP (+= or -=); POP; JMP to a JLLCMPF or JLCMPIF: the same
    // Arithmetic whose result a local takes at once: `x = y op z;`.
    OP_BINISET,      // INT c; BINOP a; SETLOCAL b; POP
    OP_BINKSET,      // CONST c; BINOP a; SETLOCAL b; POP
    OP_BINLSET,      // LOCAL b; BINOP a; SETLOCAL c; POP
    OP_LLBINSET,     // LOCAL b; LOCAL; BINOP a; SETLOCAL c; POP
};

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
    std::string name;
    uint32_t sym = 0;
    void *key = nullptr;      // class or namespace the entry was found for
    uint64_t epoch = 0;
    void *found = nullptr;    // NsEntry*, Func*, or slot index
    intptr_t slot = -1;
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

struct Capture {
    bool fromCell;     // true: the enclosing frame's cell slot; false: its own upvalue
    uint16_t index;
};

struct Proto {
    std::string name;          // for traces: "!__start__", "entry:FILE", a function name, "invoke"
    std::string file;
    std::vector<Ins> code;
    std::vector<int> lines;
    std::vector<Value> consts;
    std::vector<IC> ics;
    std::vector<uint32_t> localNames;  // symbols, by slot
    std::vector<uint16_t> cellSlots;   // slots captured by closures: made into cells at entry
    uint32_t objectParams = 0;         // bit i: parameter i may hold an object, so it is named at entry
    std::vector<Capture> captures;     // closures: where each upvalue comes from
    std::vector<Proto *> children;
    int nparams = 0;
    int nlocals = 0;
    Func *closureFunc = nullptr;       // closures: the invoke method made for this body
    Class *closureClass = nullptr;
    ~Proto();
};

}  // namespace fe
