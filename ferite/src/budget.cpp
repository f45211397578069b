// The memory side of the execution budget. An instruction budget alone does not
// bound a run: a string that doubles each turn of a loop runs out of memory, and
// arrays copied each turn grow quadratically, long before the instructions run
// out. So under a budget strings and array storage also draw on an allowance of
// bytes per run; without a budget none of this costs more than a test.
#include "script.h"

namespace fe {

static const size_t kAllowance = size_t(512) << 20;
static const size_t kLargestString = size_t(64) << 20;

bool g_memoryBudgeted = false;
bool g_allowanceOverdrawn = false;
static size_t g_bytesLeft = 0;

void allowanceSet(bool budgeted)
{
    g_memoryBudgeted = budgeted;
    allowanceReset();
}

void allowanceReset()
{
    g_bytesLeft = kAllowance;
    g_allowanceOverdrawn = false;
}

void allowanceChargeString(size_t bytes)
{
    if (bytes > kLargestString || bytes > g_bytesLeft) throw BudgetExhausted();
    g_bytesLeft -= bytes;
}

void allowanceChargeArray(size_t bytes)
{
    // Array storage grows in the middle of instructions that cannot unwind
    // there, so the run stops at its next budget check instead.
    if (bytes > g_bytesLeft) {
        g_bytesLeft = 0;
        g_allowanceOverdrawn = true;
        return;
    }
    g_bytesLeft -= bytes;
}

}  // namespace fe
