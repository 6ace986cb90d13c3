// runtime.cpp - sleep, exit and the heap, as the program's run-time offers
// them. Sleep and exit go to the host; the heap can be told to run dry.
#include "pc.h"

#include <cstdlib>

namespace rt {

namespace {
long fail_after = -1; // allocations still allowed; -1 = no limit
long live = 0;
} // namespace

void sleep(unsigned seconds) {
    if (pc::Host *h = pc::host()) h->sleep(seconds);
}

void exit(int status) {
    if (pc::Host *h = pc::host()) h->exit(status);
    std::exit(status);
}

void *malloc(size_t n) {
    if (fail_after == 0) return nullptr;
    void *p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    if (fail_after > 0) fail_after--;
    live++;
    return p;
}

void free(void *p) {
    if (!p) return;
    live--;
    std::free(p);
}

void fail_alloc_after(long n) { fail_after = n < 0 ? -1 : n; }

long allocations_live() { return live; }

} // namespace rt
