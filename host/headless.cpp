// headless.cpp - the scripted host.
#include "headless.h"

#include "host/cp437.h"

namespace host {

// Waits play the script one key at a time through pc::kb_push, and the exceptions thrown here and
// in exit unwind the program to run, which turns them into an Outcome.
void Headless::wait_key() {
    waits++;
    if (on_wait) on_wait("key", 0);
    // Tested after on_wait, so the callback can still append keys to the script.
    if (next >= script.size()) throw Halt{};
    const Key k = script[next++];
    pc::kb_push(k.word, k.shift);
}

void Headless::sleep(unsigned seconds) {
    waits++;
    if (on_wait) on_wait("sleep", seconds);
    clock += seconds;
}

void Headless::exit(int status) { throw Exit{status}; }

Outcome run(Headless &h, void (*entry)()) {
    pc::Host *before = pc::host();
    pc::set_host(&h);
    Outcome o;
    // Halt and a plain return of entry both leave exited false.
    try {
        entry();
    } catch (const Halt &) {
    } catch (const Exit &e) {
        o.exited = true;
        o.status = e.status;
    }
    pc::set_host(before);
    return o;
}

std::string row_text(int row) {
    const pc::Screen s = pc::screen();
    std::string out;
    // The cast drops the attribute byte: cell 0741h gives 41h, an A.
    for (int x = 0; x < s.cols; x++) append_utf8(out, cp437_to_unicode(uint8_t(pc::cell(s, x, row - 1))));
    return out;
}

std::string screen_text() {
    const pc::Screen s = pc::screen();
    std::string out;
    for (int y = 1; y <= s.rows; y++) {
        out += row_text(y);
        out += '\n';
    }
    return out;
}

uint8_t char_at(int x, int y) { return uint8_t(pc::cell(pc::screen(), x - 1, y - 1)); }
// The shift leaves the high byte: cell 1F41h gives 1Fh.
uint8_t attr_at(int x, int y) { return uint8_t(pc::cell(pc::screen(), x - 1, y - 1) >> 8); }

} // namespace host
