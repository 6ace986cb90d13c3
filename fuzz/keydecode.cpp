// keydecode.cpp - fuzz_keydecode: the terminal key decoder fed any input
// events, with any gaps between them.
//
// Input: events of four bytes each: a kind byte, two value bytes and the
// gap in milliseconds since the last event (times 16 when the kind byte's
// bit 2 is set). Kinds (low two bits): 0 a character of one byte, 1 any
// 16-bit character, 2 a key code from the curses range with a key name
// chosen by the high four bits, 3 no event, only time passing (tick), or
// with bit 4 the terminal's answer to the secondary device attributes as
// its bytes (PuTTY's, xterm's with bit 5 too). A key
// code with the kind byte's bit 3 set carries the bytes the terminal sent
// for it (the terminal host passes keybound()'s): Esc and the next eight
// bytes of the input up to a 0, which are then no events of their own.
// Checked: a key code whose bytes are one whole escape sequence (Esc, [ or
// O, parameter bytes, a final byte) decodes as those bytes typed at that
// moment would, and any other as the key code alone.
// Checked against a model of what the decoder holds (nothing, an Esc, or
// an escape sequence begun by Esc and [ or O, read by its grammar):
//  - an Esc with nothing held is held, for exactly esc_wait_ms; a held Esc
//    comes out as a lone Esc first once its wait is over, goes with the
//    next event within the wait, or begins a sequence with [ or O; a second
//    Esc within the wait is held in its turn as Alt with what it begins,
//    and comes out as Alt-Esc unless a sequence follows;
//  - after ESC [ a second [ (the Linux console) or an O (qterminal) makes
//    the next byte the final one;
//  - a sequence is waited for sequence_wait_ms from its last byte; its
//    bytes give nothing until its final byte, which gives at most one
//    keystroke; one cut short by the wait gives nothing, or Alt-[ / Alt-O
//    when nothing came after the [ or O; anything else cuts it short and is
//    taken as on its own;
//  - each event gives at most two keystrokes of its own, a printable
//    character on its own exactly one that carries it (with Alt after a
//    held Esc); a character above ASCII at most one with no scan code and
//    no shift, never a key (no 8-bit meta Alt);
//  - every keystroke has a key (a word that is not 0) and only the four
//    shift flags;
//  - wait_ms says how long the held Esc or sequence still waits, and at
//    the end a tick after the longest wait leaves nothing held;
//  - an answer to the device attributes (ESC [ ? or ESC [ > ... c) gives no
//    keystroke; answered() tells whether a primary one came; ESC [ and an
//    arrow's letter is the arrow with Ctrl exactly once PuTTY's secondary
//    answer (ESC [ > 0 ; 136 ; 0 c) has come whole.
#include "host/keydecode.h"

#include "pc/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace kd = host::keydecode;

// One event of the input, or only time passing.
struct Input {
    bool tick = false;
    kd::Event e;
    int64_t now = 0;
};

// Esc, [ or O, then parameter and intermediate bytes and a final byte (the
// Linux console's ESC [ [ and a letter; rxvt's $ a final byte).
bool whole_sequence(const std::string &s) {
    if (s.size() < 3 || s[0] != 0x1B || (s[1] != '[' && s[1] != 'O')) return false;
    size_t i = 2;
    if (s[1] == '[' && s[2] == '[') i = 3;
    else
        while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3F && s[i] != '$') i++;
    return i + 1 == s.size() && ((s[i] >= 0x40 && s[i] <= 0x7E) || s[i] == '$');
}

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

// The model of what the decoder holds.
enum class Held { nothing, esc, sequence };
struct Model {
    Held held = Held::nothing;
    int64_t at = 0;
    bool csi = false;        // ESC [ (else ESC O)
    bool bare = false;       // nothing has come after the [ or O
    bool prefix = false;     // ESC [ [ or ESC [ O: any byte next is the final one
    bool alt = false;        // an Esc of its own came before the Esc held
    std::string params;      // the sequence's parameter bytes, as the decoder keeps them
    bool intermediate = false, unknown = false; // an intermediate byte came; it can stand for no key
    bool putty = false;      // PuTTY's secondary answer came
    bool answered = false;   // an answer to the primary device attributes came

    int wait() const { return held == Held::esc ? kd::esc_wait_ms : kd::sequence_wait_ms; }
    bool expired(int64_t now) const { return held != Held::nothing && now - at >= wait(); }
};

// What the held state gives when its wait is over at `now`; checks `out`
// begins with it and returns how many keystrokes that was.
size_t check_expiry(Model &m, int64_t now, const std::vector<kd::Keystroke> &out, size_t event) {
    if (!m.expired(now)) return 0;
    size_t n = 0;
    if (m.held == Held::esc) {
        const kd::Keystroke want = m.alt ? kd::Keystroke{0x0100, pc::shift_alt} : kd::Keystroke{0x011B, 0};
        if (out.empty() || out[0] != want) broken("an expired Esc (or Esc Esc) did not come first", event);
        n = 1;
    } else if (m.bare) {
        const kd::Keystroke want = m.csi ? kd::Keystroke{0x1A00, pc::shift_alt}
                                         : kd::Keystroke{0x1800, uint8_t(pc::shift_alt | pc::shift_left)};
        if (out.empty() || out[0] != want) broken("Esc [ or Esc O alone did not end as Alt-[ or Alt-O", event);
        n = 1;
    }
    m.held = Held::nothing;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The events, and the same with each key code of a whole sequence as
    // its bytes, which the model below reads.
    std::vector<std::string> sequences;
    sequences.reserve(size / 4);
    std::vector<Input> given, as_bytes;
    int64_t clock = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t kind = data[i];
        clock += (kind & 4) ? int64_t(data[i + 3]) * 16 : data[i + 3];
        Input in;
        in.now = clock;
        switch (kind & 3) {
        case 0: in.e = kd::character(data[i + 1]); break;
        case 1: in.e = kd::character(uint32_t(data[i + 1] << 8 | data[i + 2])); break;
        case 2: in.e = kd::keycode(0x100 + uint32_t(data[i + 1] << 8 | data[i + 2]) % 0x200, names[kind >> 4]); break;
        default: in.tick = true; break;
        }
        if ((kind & 3) == 3 && (kind & 0x10)) {
            for (char c : std::string(kind & 0x20 ? "\x1b[>41;380;0c" : "\x1b[>0;136;0c")) {
                given.push_back(Input{false, kd::character(uint8_t(c)), clock});
                as_bytes.push_back(given.back());
            }
            continue;
        }
        if ((kind & 3) == 2 && (kind & 8)) {
            std::string &s = sequences.emplace_back("\x1b");
            for (size_t j = i + 4; j < std::min(size, i + 12) && data[j]; j++) s += char(data[j]);
            i += 8;
            in.e.sequence = s.c_str();
            if (whole_sequence(s)) {
                for (char c : s) as_bytes.push_back(Input{false, kd::character(uint8_t(c)), clock});
                given.push_back(in);
                continue;
            }
        }
        given.push_back(in);
        as_bytes.push_back(in);
    }
    std::vector<kd::Keystroke> all_given;
    kd::reset_state();
    for (const Input &in : given)
        for (const kd::Keystroke &k : in.tick ? kd::tick(in.now) : kd::feed(in.e, in.now)) all_given.push_back(k);
    const std::vector<kd::Keystroke> end_given = kd::tick(clock + kd::sequence_wait_ms);
    all_given.insert(all_given.end(), end_given.begin(), end_given.end());

    kd::reset_state();
    Model m;
    int64_t now = 0;
    std::vector<kd::Keystroke> all;
    for (size_t event = 0; event < as_bytes.size(); event++) {
        const Input &in = as_bytes[event];
        now = in.now;
        const int wait = kd::wait_ms(now);
        const int64_t left = m.at + m.wait() - now;
        if (wait != (m.held == Held::nothing ? -1 : int(left > 0 ? left : 0)))
            broken("wait_ms disagrees with what is held", event);

        if (in.tick) {
            const std::vector<kd::Keystroke> out = kd::tick(now);
            all.insert(all.end(), out.begin(), out.end());
            check_keystrokes(out, event);
            if (check_expiry(m, now, out, event) != out.size()) broken("tick gave out more than what expired", event);
            continue;
        }

        const kd::Event &e = in.e;
        const std::vector<kd::Keystroke> out = kd::feed(e, now);
        all.insert(all.end(), out.begin(), out.end());
        check_keystrokes(out, event);
        size_t own = out.size() - check_expiry(m, now, out, event);
        if (own > 2) broken("one event gave more than two keystrokes", event);
        const uint32_t c = e.value;

        if (m.held == Held::sequence) {
            if (!e.key && c >= 0x20 && c <= 0x7E) { // a byte of the sequence
                const bool introducer = m.csi && m.bare && (c == '[' || c == 'O');
                const bool final = m.prefix || (!introducer && (c >= 0x40 || c == '$'));
                const bool csi = m.csi && !m.prefix; // ESC [ and no second introducer
                if (final && csi && c == 'c' && !m.params.empty()) {
                    if ((m.params[0] == '?' || m.params[0] == '>') && own != 0)
                        broken("an answer to the device attributes gave a keystroke", event);
                    if (m.params[0] == '?') m.answered = true;
                    if (!m.unknown && m.params == ">0;136;0") m.putty = true;
                }
                if (final && csi && !m.unknown && m.params.empty() && c >= 'A' && c <= 'D' &&
                    (own != 1 || bool(out.back().shift & pc::shift_ctrl) != m.putty))
                    broken("ESC [ and an arrow's letter is not the arrow, with Ctrl exactly after PuTTY's answer", event);
                if (introducer) m.prefix = true;
                else if (!m.prefix && !final && c >= 0x30 && c <= 0x3F) {
                    if (m.intermediate || m.params.size() == 16) m.unknown = true;
                    else m.params += char(c);
                } else if (!m.prefix && !final) {
                    m.intermediate = m.unknown = true;
                }
                if (kd::answered() != m.answered) broken("answered() disagrees with the answers that came", event);
                m.bare = false;
                m.at = now;
                if (final) {
                    if (own > 1) broken("a sequence gave more than one keystroke", event);
                    m.held = Held::nothing;
                } else if (own != 0) {
                    broken("a byte inside a sequence gave a keystroke", event);
                }
                if (kd::wait_ms(now) != (m.held == Held::nothing ? -1 : kd::sequence_wait_ms))
                    broken("the decoder holds what it should not", event);
                continue;
            }
            m.held = Held::nothing; // cut short: the event is on its own
        }

        size_t own_from = out.size() - own; // where the event's own keystrokes begin
        bool with_esc = m.held == Held::esc;
        const bool esc = !e.key && c == 0x1B;
        const bool opens = with_esc && !e.key && (c == '[' || c == 'O');
        if (with_esc && m.alt && !opens) {
            // Esc Esc and then no sequence: Alt-Esc, and the event on its own.
            if (own == 0 || out[own_from] != kd::Keystroke{0x0100, pc::shift_alt})
                broken("Esc Esc did not give Alt-Esc first", event);
            own_from++;
            own--;
            with_esc = false;
        }
        const bool alt = with_esc && (m.alt || esc); // what is held next is Alt with its key
        m.held = Held::nothing;
        if (opens) {
            if (own != 0) broken("the start of a sequence gave a keystroke", event);
            m.held = Held::sequence;
            m.csi = c == '[';
            m.bare = true;
            m.prefix = false;
            m.params.clear();
            m.intermediate = m.unknown = false;
        } else if (esc) {
            if (own != 0) broken("an Esc was given out at once", event);
            m.held = Held::esc;
        }
        m.at = now;
        m.alt = alt;
        if (kd::wait_ms(now) != (m.held == Held::nothing ? -1 : m.wait()))
            broken("the decoder holds what it should not", event);

        if (e.key) continue;
        if (c > 0x20 && c < 0x7F && !opens) {
            if (own != 1) broken("a printable character did not give exactly one keystroke", event);
            const kd::Keystroke &k = out.back();
            if (with_esc ? !(k.shift & pc::shift_alt) : (pc::lo(k.word) != c || (k.shift & ~pc::shift_left)))
                broken("a printable character came out as another key", event);
        }
        if (c >= 0x80 && !with_esc &&
            (own > 1 || (own == 1 && (pc::hi(out.back().word) != 0 || pc::lo(out.back().word) < 0x80 ||
                                      out.back().shift != 0))))
            broken("a character above ASCII came out as a key", event);
    }
    // Time goes on with no event: nothing may stay held.
    const int64_t later = now + kd::sequence_wait_ms;
    const std::vector<kd::Keystroke> last = kd::tick(later);
    all.insert(all.end(), last.begin(), last.end());
    if (check_expiry(m, later, last, 0) != last.size()) broken("the last tick was wrong", 0);
    if (kd::wait_ms(later) != -1) broken("something stays held", 0);
    if (all != all_given) broken("a key code's sequence decoded otherwise than its bytes", 0);
    return 0;
}
