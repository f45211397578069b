// The memory side of the execution budget. An instruction budget alone does not
// bound a run: a string that doubles each turn of a loop runs out of memory, and
// arrays copied each turn grow quadratically, long before the instructions run
// out. So under a budget strings and array storage also draw on an allowance of
// bytes per run; without a budget none of this costs more than a test.
#include "script.h"

namespace fe {

static const size_t kAllowance = size_t(512) << 20;
static const size_t kLargestString = size_t(64) << 20;

void allowanceStart(Heap &h, bool budgeted)
{
    h.budgeted = budgeted;
    h.bytesLeft = kAllowance;
    h.overdrawn = false;
}

void allowanceChargeString(size_t bytes)
{
    Heap &h = *t_heap;
    if (bytes > kLargestString || bytes > h.bytesLeft) throw BudgetExhausted();
    h.bytesLeft -= bytes;
}

void allowanceChargeArray(size_t bytes)
{
    // Array storage grows in the middle of instructions that cannot unwind
    // there, so the run stops at its next budget check instead.
    Heap &h = *t_heap;
    if (bytes > h.bytesLeft) {
        h.bytesLeft = 0;
        h.overdrawn = true;
        return;
    }
    h.bytesLeft -= bytes;
}

}  // namespace fe
