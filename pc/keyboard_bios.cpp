// keyboard_bios.cpp - the BIOS keyboard service (interrupt 16h) and its
// keystroke queue, which the host fills.
#include "machine.h"

#include <deque>
#include <stdexcept>

namespace pc {

namespace {

struct Keystroke {
    uint16_t word;
    uint8_t shift;
};

std::deque<Keystroke> queue;
uint8_t last_shift = 0;
Host *the_host = nullptr;

} // namespace

namespace detail {
void kb_reset() {
    queue.clear();
    last_shift = 0;
}
} // namespace detail

void kb_push(uint16_t word, uint8_t shift) { queue.push_back({word, shift}); }

size_t kb_pending() { return queue.size(); }

void set_host(Host *h) { the_host = h; }

Host *host() { return the_host; }

void int16(Regs &r) {
    switch (hi(r.ax)) {
    case 0x00: // wait for a keystroke and take it
        while (queue.empty()) {
            if (!the_host) throw std::logic_error("keyboard read with no host");
            the_host->wait_key();
        }
        r.ax = queue.front().word;
        last_shift = queue.front().shift;
        queue.pop_front();
        break;
    case 0x01: // is a keystroke waiting? (zero flag set when none)
        if (queue.empty() && the_host) the_host->poll();
        r.zf = queue.empty();
        if (!r.zf) r.ax = queue.front().word;
        break;
    case 0x02: // shift flags of the keystroke taken last
        r.ax = word(hi(r.ax), last_shift);
        break;
    default: break;
    }
}

} // namespace pc
