// Superinstructions: the sequences loops and calls spend their time in
// (compare-and-branch, arithmetic with a constant, reading a field of self)
// become one dispatch. Each fused form sits in the first instruction of its
// sequence and leaves the rest in place, so when its operands are not the
// common case it does the first instruction's work and carries on unfused.
#include "code.h"

namespace fe {

static bool isCompare(uint8_t op) { return op >= OP_EQ && op <= OP_GE; }
static bool isBinary(uint8_t op) { return op >= OP_ADD && op <= OP_GE; }

// Whether the jump at c[at] goes back to a loop test already fused (a loop's
// test comes before its body, so it has been rewritten by then).
static bool jumpsToFusedTest(const std::vector<Ins> &c, size_t at)
{
    size_t test = static_cast<size_t>(c[at].c);
    return c[at].op == OP_JMP && test < at && (c[test].op == OP_JLLCMPF || c[test].op == OP_JLCMPIF);
}

// `LOCALOP (+= or -=); POP; JMP` back to a fused test, from instruction k on.
static bool stepsLoop(const std::vector<Ins> &c, size_t k)
{
    return k + 2 < c.size() && c[k].op == OP_LOCALOP && (c[k].a == OP_ADD || c[k].a == OP_SUB) &&
           c[k + 1].op == OP_POP && jumpsToFusedTest(c, k + 2);
}

void optimize(Proto *p)
{
    std::vector<Ins> &c = p->code;
    size_t n = c.size();
    for (size_t i = 0; i < n; i++) {
        Ins &x = c[i];
        auto at = [&](size_t k) -> const Ins * { return i + k < n ? &c[i + k] : nullptr; };
        const Ins *n1 = at(1), *n2 = at(2), *n3 = at(3);
        // Whether instructions k and k+1 store the value in a local and drop it.
        auto storedAt = [&](size_t k) { return at(k + 1) && at(k)->op == OP_SETLOCAL && at(k + 1)->op == OP_POP; };
        switch (x.op) {
        case OP_LOCAL:
            if (stepsLoop(c, i + 1)) {
                x.op = OP_FORSTEPL;
            } else if (n1 && n2 && n3 && n1->op == OP_INT && isCompare(n2->op) && n3->op == OP_JFALSE) {
                c[i + 2].c = n3->c;
                x.a = n2->op;
                x.op = OP_JLCMPIF;
            } else if (n1 && n2 && n3 && n1->op == OP_LOCAL && isCompare(n2->op) && n3->op == OP_JFALSE) {
                c[i + 2].c = n3->c;
                x.a = n2->op;
                x.op = OP_JLLCMPF;
            } else if (n1 && n2 && n1->op == OP_INT && (n2->op == OP_ADD || n2->op == OP_SUB)) {
                x.op = n2->op == OP_ADD ? OP_LADDI : OP_LSUBI;
            } else if (n1 && n2 && n1->op == OP_LOCAL && n2->op == OP_INDEX) {
                x.op = OP_LLINDEX;
            } else if (n1 && n2 && n1->op == OP_LOCAL && isBinary(n2->op) && storedAt(3)) {
                x.a = n2->op;
                x.c = n3->b;
                x.op = OP_LLBINSET;
            } else if (n1 && n2 && n1->op == OP_LOCAL && isBinary(n2->op)) {
                x.a = n2->op;
                x.op = OP_LLBIN;
            } else if (n1 && n2 && isCompare(n1->op) && n2->op == OP_JFALSE) {
                c[i + 1].c = n2->c;
                x.a = n1->op;
                x.op = OP_JCMPLF;
            } else if (n1 && isBinary(n1->op) && storedAt(2)) {
                x.a = n1->op;
                x.c = n2->b;
                x.op = OP_BINLSET;
            } else if (n1 && isBinary(n1->op)) {
                x.a = n1->op;
                x.op = OP_BINL;
            }
            break;
        case OP_INT:
        case OP_CONST: {
            // An integer operand is held in the instruction, any other constant in
            // the table; the fused forms are the same apart from that.
            bool imm = x.op == OP_INT;
            if (imm && stepsLoop(c, i + 1)) {
                x.op = OP_FORSTEPI;
            } else if (n1 && n2 && isCompare(n1->op) && n2->op == OP_JFALSE) {
                c[i + 1].c = n2->c;
                x.a = n1->op;
                x.op = imm ? OP_JCMPIF : OP_JCMPKF;
            } else if (n1 && isBinary(n1->op) && storedAt(2)) {
                x.a = n1->op;
                x.b = n2->b;
                x.op = imm ? OP_BINISET : OP_BINKSET;
            } else if (imm && n1 && (n1->op == OP_ADD || n1->op == OP_SUB)) {
                x.op = n1->op == OP_ADD ? OP_ADDI : OP_SUBI;
            } else if (n1 && isBinary(n1->op)) {
                x.a = n1->op;
                x.op = imm ? OP_BINI : OP_BINK;
            }
            break;
        }
        default:
            if (isCompare(x.op) && n1 && n1->op == OP_JFALSE) {
                x.a = x.op;
                x.c = n1->c;
                x.op = OP_JCMPF;
            } else if (x.op == OP_SELF && n1 && n1->op == OP_MEMBER) {
                x.op = OP_SELFMEMBER;
            } else if (x.op == OP_SETLOCAL && n1 && n1->op == OP_POP) {
                x.op = OP_SETLOCALPOP;
            } else if (x.op == OP_INCLOCAL && n1 && n2 && n1->op == OP_POP && n2->op == OP_JMP) {
                x.op = jumpsToFusedTest(c, i + 2) ? OP_FORSTEP : OP_INCJMP;
            } else if (x.op == OP_INCLOCAL && n1 && n1->op == OP_POP) {
                x.op = OP_INCLOCALPOP;
            } else if (x.op == OP_LOCALOP && n1 && n1->op == OP_POP) {
                x.op = OP_LOCALOPPOP;
            } else if (x.op == OP_SETUPVAL && n1 && n1->op == OP_POP) {
                x.op = OP_SETUPVALPOP;
            } else if (x.op == OP_SETINDEXLL && n1 && n1->op == OP_POP) {
                x.op = OP_SETINDEXLLPOP;
            }
            break;
        }
    }
}

}  // namespace fe
