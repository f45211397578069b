// Superinstructions: the sequences loops and calls spend their time in
// (compare-and-branch, arithmetic with a constant, reading a field of self)
// become one dispatch. Each fused form sits in the first instruction of its
// sequence and leaves the rest in place, so when its operands are not the
// common case it does the first instruction's work and carries on unfused.
// Arithmetic and comparisons have one form per operator, so the machine
// does not dispatch a second time on it; the operands a form needs are copied
// into its own word where they fit.
#include "code.h"

namespace fe {

// Each rule below matches the whole sequence its form covers, as long as
// opcodes.def says the form is: the machine skips that many words when the
// form has done the sequence.
template <size_t N> constexpr bool allOfLength(const Op (&forms)[N], int length)
{
    for (Op f : forms)
        if (kOpLength[f] != length) return false;
    return true;
}
constexpr Op kPairs[] = {OP_LOCALRETURN, OP_LMEMBER, OP_LOCALKEY, OP_BINL_ADD, OP_BINI_ADD, OP_BINK_ADD,
                         OP_JCMPF_EQ, OP_LMETHOD, OP_GMETHOD, OP_SELFMEMBER, OP_SETLOCALPOP, OP_INCLOCALPOP, OP_INCUPVALPOP,
                         OP_LOCALOPPOP, OP_OPPOP_ADD, OP_SETUPVALPOP, OP_SETINDEXLLPOP, OP_SETINDEXLIPOP, OP_SETFIELDINDEXPOP,
                         OP_LINDEX, OP_KINDEX};
constexpr Op kTriples[] = {OP_LIBIN_ADD, OP_LLINDEX, OP_LLBIN_ADD, OP_JCMPLF_EQ, OP_JCMPIF_EQ, OP_JCMPKF_EQ,
                           OP_KSETINDEXLLPOP, OP_KAPPENDLOCALPOP, OP_LMBIN_ADD, OP_LLMETHOD, OP_EMETHOD, OP_SELFSTOREPOP,
                           OP_FORSTEP_EQ, OP_INCJMP, OP_LOPPOP_ADD, OP_LSTOREMEMBERPOP};
constexpr Op kQuads[] = {OP_FORSTEPL_EQ, OP_FORSTEPI_EQ, OP_JLCMPIF_EQ, OP_JLLCMPF_EQ, OP_JLLINDEXF, OP_LLELEMREF,
                         OP_LLBINADD_ADD, OP_BINLSET_ADD, OP_BINISET_ADD, OP_BINKSET_ADD, OP_LINCPOP, OP_EINCPOP};
constexpr Op kQuints[] = {OP_LLBINSET_ADD, OP_SELFINCPOP};
static_assert(allOfLength(kPairs, 2) && allOfLength(kTriples, 3) && allOfLength(kQuads, 4) &&
                  allOfLength(kQuints, 5),
              "a rule matches the sequence its form covers");

static bool isStep(uint8_t op) { return op >= OP_PREINC && op <= OP_POSTDEC; }
static bool isCompare(uint8_t op) { return op >= OP_EQ && op <= OP_GE; }
static bool isArith(uint8_t op) { return op >= OP_ADD && op <= OP_MOD; }

// The member of an operator-specialised family (named by its first form) for
// the operator, which the caller has checked the family covers.
static uint8_t arithForm(Op family, uint8_t op) { return static_cast<uint8_t>(family + (op - OP_ADD)); }
static uint8_t compareForm(Op family, uint8_t op) { return static_cast<uint8_t>(family + (op - OP_EQ)); }
static bool inCompareFamily(uint8_t op, Op family) { return op >= family && op < family + (OP_GE - OP_EQ + 1); }

// Whether the jump at c[at] goes back to a loop test already fused (a loop's
// test comes before its body, so it has been rewritten by then).
static bool jumpsToFusedTest(const std::vector<Ins> &c, size_t at)
{
    size_t test = static_cast<size_t>(c[at].c);
    return c[at].op == OP_JMP && test < at &&
           (inCompareFamily(c[test].op, OP_JLLCMPF_EQ) || inCompareFamily(c[test].op, OP_JLCMPIF_EQ));
}

// A for loop's step whose JMP at c[jmp] goes back to a fused test, as the
// form for the test's operator; notes in x.a whether the test compares with a local.
static uint8_t loopStep(const std::vector<Ins> &c, size_t jmp, Op family, Ins &x)
{
    const Ins &test = c[static_cast<size_t>(c[jmp].c)];
    if (inCompareFamily(test.op, OP_JLLCMPF_EQ)) x.a |= 4;
    return compareForm(family, test.a);
}

// `LOCALOP (+= or -=); POP; JMP` back to a fused test, from instruction k on.
static bool stepsLoop(const std::vector<Ins> &c, size_t k)
{
    return k + 2 < c.size() && c[k].op == OP_LOCALOP && (c[k].a == OP_ADD || c[k].a == OP_SUB) &&
           c[k + 1].op == OP_POP && jumpsToFusedTest(c, k + 2);
}

// Whether x stores the value on top into an array of a plain local, as the
// constant forms do it.
static bool storesConstant(const Ins &x)
{
    return (x.op == OP_SETINDEXLL && x.a == 0) || x.op == OP_APPENDLOCAL;
}

// The index in p's constant table of what a CONST, INT, TRUE or FALSE pushes.
static int32_t constantOf(Proto *p, const Ins &x)
{
    if (x.op == OP_CONST) return x.c;
    p->consts.push_back(x.op == OP_INT ? mkInt(x.c) : mkBool(x.op == OP_TRUE));
    return static_cast<int32_t>(p->consts.size() - 1);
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
            if (n1 && n1->op == OP_RETURN) {
                x.op = OP_LOCALRETURN;
            } else if (stepsLoop(c, i + 1)) {
                x.a = 0;
                x.op = loopStep(c, i + 3, OP_FORSTEPL_EQ, x);
            } else if (n1 && n2 && n1->op == OP_LOCALOP && isArith(n1->a) && n2->op == OP_POP) {
                x.a = n1->a;
                x.c = n1->b;
                x.op = arithForm(OP_LOPPOP_ADD, n1->a);
            } else if (n1 && n2 && n3 && (n1->op == OP_INT || n1->op == OP_LOCAL) && isCompare(n2->op) &&
                       n3->op == OP_JFALSE) {
                x.a = n2->op;
                x.c = n1->op == OP_INT ? n1->c : n1->b;
                x.op = compareForm(n1->op == OP_INT ? OP_JLCMPIF_EQ : OP_JLLCMPF_EQ, n2->op);
            } else if (n1 && n2 && n1->op == OP_INT && isArith(n2->op)) {
                x.a = n2->op;
                x.c = n1->c;
                x.op = arithForm(OP_LIBIN_ADD, n2->op);
            } else if (n1 && n2 && n1->op == OP_MEMBER && !(n1->a & 1) && isArith(n2->op)) {
                x.op = arithForm(OP_LMBIN_ADD, n2->op);
            } else if (n1 && n1->op == OP_MEMBER && !(n1->a & 1)) {
                x.op = OP_LMEMBER;
            } else if (n1 && n2 && n3 && n1->op == OP_TOKEY && (n2->op == OP_REFLOCAL || n2->op == OP_REFCELL) &&
                       n3->op == OP_ELEMREF && !(n3->a & 2)) {
                x.a = static_cast<uint8_t>((n2->op == OP_REFCELL ? 1 : 0) | (n3->a & 1) << 1);
                x.c = n2->b;
                x.op = OP_LLELEMREF;
            } else if (n1 && n1->op == OP_TOKEY) {
                x.op = OP_LOCALKEY;
            } else if (n1 && n1->op == OP_INDEX) {
                x.op = OP_LINDEX;
            } else if (n1 && n2 && n3 && n1->op == OP_LOCAL && n2->op == OP_INDEX && n3->op == OP_JFALSE) {
                x.c = n1->b;
                x.op = OP_JLLINDEXF;
            } else if (n1 && n2 && n1->op == OP_LOCAL && n2->op == OP_INDEX) {
                x.c = n1->b;
                x.op = OP_LLINDEX;
            } else if (n1 && n2 && n1->op == OP_LOCAL && isArith(n2->op) && storedAt(3)) {
                x.a = n2->op;
                x.c = static_cast<int32_t>(n1->b | static_cast<uint32_t>(n3->b) << 16);
                x.op = arithForm(OP_LLBINSET_ADD, n2->op);
            } else if (n1 && n2 && n3 && n1->op == OP_LOCAL && isArith(n2->op) && n3->op == OP_ADD) {
                x.a = n2->op;
                x.c = n1->b;
                x.op = arithForm(OP_LLBINADD_ADD, n2->op);
            } else if (n1 && n2 && n1->op == OP_LOCAL && isArith(n2->op)) {
                x.a = n2->op;
                x.c = n1->b;
                x.op = arithForm(OP_LLBIN_ADD, n2->op);
            } else if (n1 && n2 && isCompare(n1->op) && n2->op == OP_JFALSE) {
                x.a = n1->op;
                x.c = n2->c;
                x.op = compareForm(OP_JCMPLF_EQ, n1->op);
            } else if (n1 && isArith(n1->op) && storedAt(2)) {
                x.a = n1->op;
                x.c = n2->b;
                x.op = arithForm(OP_BINLSET_ADD, n1->op);
            } else if (n1 && isArith(n1->op)) {
                x.a = n1->op;
                x.op = arithForm(OP_BINL_ADD, n1->op);
            }
            break;
        case OP_INT:
        case OP_CONST: {
            // An integer operand is held in the instruction, any other constant in
            // the table; the fused forms are the same apart from that.
            bool imm = x.op == OP_INT;
            if (imm && stepsLoop(c, i + 1)) {
                x.a = 0;
                x.op = loopStep(c, i + 3, OP_FORSTEPI_EQ, x);
            } else if (n1 && n2 && isCompare(n1->op) && n2->op == OP_JFALSE) {
                x.a = n1->op;
                x.op = compareForm(imm ? OP_JCMPIF_EQ : OP_JCMPKF_EQ, n1->op);
            } else if (n1 && n2 && storesConstant(*n1) && n2->op == OP_POP) {
                x.c = constantOf(p, x);
                x.op = n1->op == OP_SETINDEXLL ? OP_KSETINDEXLLPOP : OP_KAPPENDLOCALPOP;
            } else if (!imm && n1 && n1->op == OP_INDEX) {
                x.op = OP_KINDEX;
            } else if (n1 && isArith(n1->op) && storedAt(2)) {
                x.a = n1->op;
                x.b = n2->b;
                x.op = arithForm(imm ? OP_BINISET_ADD : OP_BINKSET_ADD, n1->op);
            } else if (n1 && isArith(n1->op)) {
                x.a = n1->op;
                x.op = arithForm(imm ? OP_BINI_ADD : OP_BINK_ADD, n1->op);
            }
            break;
        }
        case OP_CELL:
            // The array a cell or a reference holds, indexed by a local.
            if (n1 && n2 && n1->op == OP_LOCAL && n2->op == OP_INDEX) {
                x.a = 1;
                x.c = n1->b;
                x.op = OP_LLINDEX;
            }
            break;
        case OP_TRUE:
        case OP_FALSE:
            if (n1 && n2 && storesConstant(*n1) && n2->op == OP_POP) {
                x.c = constantOf(p, x);
                x.op = n1->op == OP_SETINDEXLL ? OP_KSETINDEXLLPOP : OP_KAPPENDLOCALPOP;
            }
            break;
        default:
            if (isCompare(x.op) && n1 && n1->op == OP_JFALSE) {
                x.a = x.op;
                x.c = n1->c;
                x.op = compareForm(OP_JCMPF_EQ, x.a);
            } else if (x.op == OP_REFLOCAL && n1 && n2 && n1->op == OP_REFLOCAL && n2->op == OP_METHOD && n2->a == 1) {
                x.op = OP_LLMETHOD;
            } else if (x.op == OP_REFLOCAL && n1 && n2 && n1->op == OP_ELEMREF && n1->a == 1 && n2->op == OP_METHOD) {
                x.op = OP_EMETHOD;
            } else if (x.op == OP_REFLOCAL && n1 && n1->op == OP_METHOD) {
                x.op = OP_LMETHOD;
            } else if (x.op == OP_REFGLOBAL && n1 && n1->op == OP_METHOD) {
                x.op = OP_GMETHOD;
            } else if (x.op == OP_SELF && n1 && n1->op == OP_MEMBER) {
                x.op = OP_SELFMEMBER;
            } else if (x.op == OP_SELF && n1 && n2 && n1->op == OP_STOREMEMBER && (n1->a & 1) && n2->op == OP_POP) {
                x.op = OP_SELFSTOREPOP;
            } else if (x.op == OP_SETLOCAL && n1 && n1->op == OP_POP) {
                x.op = OP_SETLOCALPOP;
            } else if (x.op == OP_INCLOCAL && n1 && n2 && n1->op == OP_POP && n2->op == OP_JMP) {
                if (jumpsToFusedTest(c, i + 2)) {
                    x.c = n2->c;
                    x.op = loopStep(c, i + 2, OP_FORSTEP_EQ, x);
                } else {
                    x.op = OP_INCJMP;
                }
            } else if (x.op == OP_INCLOCAL && n1 && n1->op == OP_POP) {
                x.op = OP_INCLOCALPOP;
            } else if (x.op == OP_INCUPVAL && n1 && n1->op == OP_POP) {
                x.op = OP_INCUPVALPOP;
            } else if (x.op == OP_LOCALOP && n1 && n1->op == OP_POP) {
                x.op = isArith(x.a) ? arithForm(OP_OPPOP_ADD, x.a) : static_cast<uint8_t>(OP_LOCALOPPOP);
            } else if (x.op == OP_REFLOCAL && n1 && n2 && n1->op == OP_STOREMEMBER && !(n1->a & 1) && n2->op == OP_POP) {
                x.op = OP_LSTOREMEMBERPOP;
            } else if (x.op == OP_REFLOCAL && n1 && n2 && n3 && n1->op == OP_REFMEMBER && n1->a == 0 &&
                       isStep(n2->op) && n2->b == 0 && n3->op == OP_POP) {
                x.a = static_cast<uint8_t>(n2->op - OP_PREINC);
                x.c = n1->c;
                x.op = OP_LINCPOP;
            } else if (x.op == OP_REFLOCAL && n1 && n2 && n3 && n1->op == OP_REFINDEX && n1->c == 2 &&
                       isStep(n2->op) && n2->b == 1 && n3->op == OP_POP) {
                x.a = static_cast<uint8_t>(n2->op - OP_PREINC);
                x.op = OP_EINCPOP;
            } else if (x.op == OP_SELF && n1 && n2 && n3 && at(4) && n1->op == OP_REFDYN && n1->c == 1 &&
                       n2->op == OP_REFMEMBER && n2->a == 1 && isStep(n3->op) && n3->b == 1 && at(4)->op == OP_POP) {
                x.a = static_cast<uint8_t>(n3->op - OP_PREINC);
                x.c = n2->c;
                x.op = OP_SELFINCPOP;
            } else if (x.op == OP_SETFIELDINDEX && n1 && n1->op == OP_POP) {
                x.op = OP_SETFIELDINDEXPOP;
            } else if (x.op == OP_SETUPVAL && n1 && n1->op == OP_POP) {
                x.op = OP_SETUPVALPOP;
            } else if (x.op == OP_SETINDEXLL && n1 && n1->op == OP_POP) {
                x.op = OP_SETINDEXLLPOP;
            } else if (x.op == OP_SETINDEXLI && n1 && n1->op == OP_POP) {
                x.op = OP_SETINDEXLIPOP;
            }
            break;
        }
    }
}

}  // namespace fe
