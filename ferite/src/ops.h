// The language's operators on values. The machine inlines the integer cases
// and calls these for everything else.
#pragma once
#include "script.h"

namespace fe {

Value opAdd(Script *s, const Value &a, const Value &b);
Value opSub(Script *s, const Value &a, const Value &b);
Value opMul(Script *s, const Value &a, const Value &b);
Value opDiv(Script *s, const Value &a, const Value &b);
Value opMod(Script *s, const Value &a, const Value &b);
Value opBit(Script *s, int op, const Value &a, const Value &b);   // op: OP_BAND .. OP_SHR
Value opEq(Script *s, const Value &a, const Value &b);
Value opCompare(Script *s, int op, const Value &a, const Value &b);  // OP_LT .. OP_GE
Value opNeg(Script *s, const Value &a);
Value opPos(Script *s, const Value &a);
bool valuesEqual(const Value &a, const Value &b, bool tolerant);
bool caseMatches(Script *s, const Value &sw, const Value &cv);
Value opIndex(Script *s, const Value &base, const Value &idx);
// The position idx names in a, as reading a[idx] finds it: -1 for a missing key. A bad
// index, or a position out of bounds, raises as the read does.
int elementIndex(Script *s, Arr *a, const Value &idx);
Value opSlice(Script *s, const Value &base, const Value *lo, const Value *hi);
long toLong(double d);

}  // namespace fe
