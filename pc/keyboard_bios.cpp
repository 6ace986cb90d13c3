// keyboard_bios.cpp - the BIOS keyboard service (interrupt 16h) and its
// keystroke queue, which the host fills.
#include "machine.h"

#include <stdexcept>

namespace pc {

using detail::m;

void kb_push(uint16_t word, uint8_t shift) { m.queue.push_back({word, shift}); }

size_t kb_pending() { return m.queue.size(); }

void set_host(Host *h) { m.host = h; }

Host *host() { return m.host; }

void int16(Regs &r) {
    switch (hi(r.ax)) {
    case 0x00: // wait for a keystroke and take it
        while (m.queue.empty()) {
            if (!m.host) throw std::logic_error("keyboard read with no host");
            m.host->wait_key();
        }
        r.ax = m.queue.front().word;
        m.last_shift = m.queue.front().shift;
        m.queue.pop_front();
        if (m.host) m.host->taken(r.ax, m.last_shift);
        break;
    case 0x01: // is a keystroke waiting? (zero flag set when none)
        if (m.queue.empty() && m.host) m.host->poll();
        r.zf = m.queue.empty();
        if (!r.zf) r.ax = m.queue.front().word;
        break;
    case 0x02: // shift flags of the keystroke taken last
        r.ax = word(hi(r.ax), m.last_shift);
        break;
    default: break;
    }
}

} // namespace pc
