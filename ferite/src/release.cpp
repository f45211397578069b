// Freeing without recursion. An array nested 400 000 levels deep would take
// 400 000 C frames to free one level inside the other; instead, an array or
// cell whose count drops to zero while another container is being freed waits
// in a queue that the outermost free works through. (Objects never free
// inside another free: they wait for a safe point, see objRelease.)
#include <vector>
#include "rt.h"

namespace fe {

namespace {

struct Doomed {
    void *container;
    bool isCell;
};

thread_local std::vector<Doomed> t_doomed;
thread_local bool t_freeing = false;

void release(Doomed d)
{
    if (t_freeing) {
        t_doomed.push_back(d);
        return;
    }
    t_freeing = true;
    for (;;) {
        if (d.isCell) cellDestroy(static_cast<Cell *>(d.container));
        else arrDestroy(static_cast<Arr *>(d.container));
        if (t_doomed.empty()) break;
        d = t_doomed.back();
        t_doomed.pop_back();
    }
    t_freeing = false;
}

}  // namespace

void arrFree(Arr *a) { release({a, false}); }
void cellFree(Cell *c) { release({c, true}); }

}  // namespace fe
