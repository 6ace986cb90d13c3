// runtime.cpp - sleep, exit and the heap, as the program's run-time offers
// them. Sleep and exit go to the host; the heap can be told to run dry.
#include "machine.h"

#include <cstdlib>

namespace rt {

using pc::detail::machine;

void sleep(unsigned seconds) {
    if (pc::Host *h = pc::host()) h->sleep(seconds);
}

void exit(int status) {
    if (pc::Host *h = pc::host()) h->exit(status);
    std::exit(status);
}

void *malloc(size_t n) {
    if (machine.fail_after == 0) return nullptr;
    void *p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    if (machine.fail_after > 0) machine.fail_after--;
    machine.live++;
    return p;
}

void free(void *p) {
    if (!p) return;
    machine.live--;
    std::free(p);
}

void fail_alloc_after(long n) { machine.fail_after = n < 0 ? -1 : n; }

long allocations_live() { return machine.live; }

} // namespace rt
