// keydecode.cpp - fuzz_keydecode: the terminal key decoder fed any input
// events, with any gaps between them.
//
// Input: events of four bytes each: a kind byte, two value bytes and the
// gap in milliseconds since the last event (times 16 when the kind byte's
// bit 2 is set). Kinds (low two bits): 0 a character of one byte, 1 any
// 16-bit character, 2 a key code from the curses range with a key name
// chosen by the high four bits, 3 no event, only time passing (tick).
// Checked against a model of the held Esc:
//  - an Esc with nothing held is held, for exactly esc_wait_ms; a held Esc
//    comes out as a lone Esc first once its wait is over, or goes with the
//    next event within the wait; nothing else is ever held;
//  - each event gives at most two keystrokes of its own, a printable
//    character exactly one that carries it (with Alt after a held Esc);
//  - every keystroke has a key (a word that is not 0) and only the four
//    shift flags;
//  - wait_ms says how long the held Esc still waits, and at the end a tick
//    after the wait leaves nothing held: nothing is stuck.
#include "host/keydecode.h"

#include "pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace kd = host::keydecode;

[[noreturn]] void broken(const char *what, size_t event) {
    std::fprintf(stderr, "broken rule at event %zu: %s\n", event, what);
    std::abort();
}

const char *const names[16] = {nullptr, "kLFT5", "kRIT3", "kHOM2", "kUP8", "kDN9", "kDC", "kIC22",
                               "kEND",  "",      "kNXT7", "kPRV1", "kUP",  "kDC6", "kHOM", "kEND4"};

void check_keystrokes(const std::vector<kd::Keystroke> &out, size_t event) {
    for (const kd::Keystroke &k : out) {
        if (k.word == 0) broken("a keystroke without a key", event);
        if (k.shift & 0xF0) broken("a keystroke with shift flags the BIOS has not", event);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kd::reset_state();
    int64_t now = 0;
    bool held = false; // the model's held Esc
    int64_t held_at = 0;
    constexpr kd::Keystroke lone_esc{0x011B, 0};

    for (size_t i = 0, event = 0; i + 4 <= size; i += 4, event++) {
        const uint8_t kind = data[i];
        now += (kind & 4) ? int64_t(data[i + 3]) * 16 : data[i + 3];
        const bool expired = held && now - held_at >= kd::esc_wait_ms;
        const int wait = kd::wait_ms(now);
        if (wait != (held ? int(expired ? 0 : held_at + kd::esc_wait_ms - now) : -1))
            broken("wait_ms disagrees with the held Esc", event);

        if ((kind & 3) == 3) {
            const std::vector<kd::Keystroke> out = kd::tick(now);
            check_keystrokes(out, event);
            if (expired ? out != std::vector<kd::Keystroke>{lone_esc} : !out.empty())
                broken("tick gave out something other than an expired Esc", event);
            if (expired) held = false;
            continue;
        }

        kd::Event e;
        switch (kind & 3) {
        case 0: e = kd::character(data[i + 1]); break;
        case 1: e = kd::character(uint32_t(data[i + 1] << 8 | data[i + 2])); break;
        default: e = kd::keycode(0x100 + uint32_t(data[i + 1] << 8 | data[i + 2]) % 0x200, names[kind >> 4]); break;
        }
        const std::vector<kd::Keystroke> out = kd::feed(e, now);
        check_keystrokes(out, event);

        size_t own = out.size();
        if (expired) {
            if (out.empty() || out[0] != lone_esc) broken("an expired Esc did not come first", event);
            own--;
        }
        const bool with_esc = held && !expired; // the event came within the wait
        if (own > 2) broken("one event gave more than two keystrokes", event);
        const bool esc = !e.key && e.value == 0x1B;
        if (esc && !with_esc) {
            if (own != 0) broken("an Esc was given out at once", event);
            held = true;
            held_at = now;
        } else {
            held = false;
        }
        if (kd::wait_ms(now) != (held ? kd::esc_wait_ms : -1)) broken("the decoder holds what it should not", event);

        if (!e.key && e.value > 0x20 && e.value < 0x7F) {
            if (own != 1) broken("a printable character did not give exactly one keystroke", event);
            const kd::Keystroke &k = out.back();
            if (with_esc ? !(k.shift & pc::shift_alt) : (pc::lo(k.word) != e.value || (k.shift & ~pc::shift_left)))
                broken("a printable character came out as another key", event);
        }
    }
    // Time goes on with no event: nothing may stay held.
    const std::vector<kd::Keystroke> last = kd::tick(now + kd::esc_wait_ms);
    if (held ? last != std::vector<kd::Keystroke>{lone_esc} : !last.empty()) broken("the last tick was wrong", 0);
    if (kd::wait_ms(now + kd::esc_wait_ms) != -1) broken("something stays held", 0);
    return 0;
}
