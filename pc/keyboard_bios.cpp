// keyboard_bios.cpp - the BIOS keyboard service (interrupt 16h) and its
// keystroke queue, which the host fills.
#include "machine.h"

#include "pc/keyboard.h"

#include <stdexcept>

namespace pc {

using detail::machine;

void kb_push(uint16_t word, uint8_t shift) { machine.queue.push_back({word, shift}); }

size_t kb_pending() { return machine.queue.size(); }

void kb_weigh_field(int width) { machine.weigh_width = width > 0 ? width : 0; }

namespace {

// F2 at the front of the queue at a field that takes a weight: replaced by
// the keys that type the scale's weight, or by nothing when there is none.
// False when the host has no scale: F2 stays.
bool weigh_front() {
    const std::optional<std::string> digits = machine.host->weigh(machine.weigh_width);
    if (!digits) return false;
    machine.queue.pop_front();
    std::deque<detail::Keystroke> keys;
    if (!digits->empty()) {
        keys.push_back({word(scan::home, 0), shift_numlock});
        for (int i = 0; i < machine.weigh_width; i++) keys.push_back({word(scan::del, 0), shift_numlock});
        for (char c : *digits) keys.push_back({us_word(uint8_t(c)), shift_numlock});
    }
    machine.queue.insert(machine.queue.begin(), keys.begin(), keys.end());
    return true;
}

} // namespace

void set_host(Host *h) { machine.host = h; }

Host *host() { return machine.host; }

void int16(Regs &r) {
    switch (hi(r.ax)) {
    case 0x00: // wait for a keystroke and take it
        for (;;) {
            while (machine.queue.empty()) {
                if (!machine.host) throw std::logic_error("keyboard read with no host");
                machine.host->wait_key();
            }
            const uint16_t front = machine.queue.front().word;
            if (front == word(scan::f3, 0) && machine.host && machine.host->zero_check()) {
                machine.queue.pop_front(); // a zero check, never a key the program takes
                continue;
            }
            if (!machine.weigh_width || front != word(scan::f2, 0) || !weigh_front()) break;
        }
        r.ax = machine.queue.front().word;
        machine.last_shift = machine.queue.front().shift;
        machine.queue.pop_front();
        if (machine.host) machine.host->taken(r.ax, machine.last_shift);
        break;
    case 0x01: // is a keystroke waiting? (zero flag set when none)
        if (machine.queue.empty() && machine.host) machine.host->poll();
        r.zf = machine.queue.empty();
        if (!r.zf) r.ax = machine.queue.front().word;
        break;
    case 0x02: // shift flags of the keystroke taken last
        r.ax = word(hi(r.ax), machine.last_shift);
        break;
    default: break;
    }
}

} // namespace pc
