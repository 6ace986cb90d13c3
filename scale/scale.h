// scale.h - weights from a scale indicator on a serial line.
//
// The parsers are pure: bytes in, whole readings out, for each of the four
// serial formats. A frame that does not match its format exactly is never
// a reading; after noise or a damaged frame the parser resynchronises on
// the next frame start.
//
// The indicator (module-wide state, one device) opens and sets up the
// serial line, reads it when the program's wait says it is readable, and
// takes a weight when the operator asks for one: it asks the indicator
// (polled formats) or uses the latest frame (continuous formats), waits up
// to 3 s while the scale is in motion, and gives the digits to type, or
// none. A device that went away is opened again by itself when a weight is
// asked for, if it is the same device (never a pseudo-terminal once lost). Nothing here waits: the caller's wait watches `wait_fd()` and
// the deadlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace scale {

enum class Format : uint8_t { sma, toledo, rice_lake, cardinal };
enum class Unit : uint8_t { lb, kg, other };

bool format_from_name(const std::string &name, Format *out); // "sma", "toledo", "rice-lake", "cardinal"
const char *format_name(Format f);
bool unit_from_name(const std::string &name, Unit *out);     // "lb", "kg"
const char *unit_name(Unit u);
// Streams frames by itself (toledo, rice-lake), rather than answering polls.
bool continuous(Format f);
// What the host sends to ask for a weight; empty for a continuous format.
std::string request(Format f);

// One frame as the indicator sent it.
struct Reading {
    double weight = 0;     // with its sign and decimals
    Unit unit = Unit::other;
    bool gross = false;    // not net or tare
    bool motion = false;
    bool fault = false;    // over or under capacity, zero or tare error, not shown, invalid
    bool centre_zero = false; // the indicator's centre-of-zero flag (sma, rice-lake, cardinal)
    bool operator==(const Reading &) const = default;
};

// ---- parsing --------------------------------------------------------------

struct Parser {
    Format format = Format::sma;
    std::string held;        // bytes of a frame not yet complete
    bool line_start = true;  // cardinal: the next byte begins a line
    // Since the last whole frame, bytes came that were no frame: a frame
    // damaged, so that reading is no longer the indicator's own.
    bool damaged = false;
};
void reset(Parser &p, Format f);
// Take `n` more bytes; append every complete, valid frame's reading to `out`,
// and set `damaged` as the bytes after the last of them stand.
void feed(Parser &p, const char *data, size_t n, std::vector<Reading> &out);

// ---- taking a weight ---------------------------------------------------------

enum class Verdict : uint8_t { take, wait, refuse };
// Whether `r` may go into a field `width` digits wide: `take` (with its
// digits, rounded to a whole number, halves up), `wait` while the scale is
// in motion, `refuse` otherwise. `unit` other: any of lb and kg.
Verdict judge(const Reading &r, Unit unit, int width, std::string *digits);
// Whether `r` shows the scale at zero, for a zero check: `take` for a gross
// reading of 0 or one with the centre-of-zero flag, `wait` while in
// motion, `refuse` otherwise (a fault, net, another weight, no unit, or not
// `unit` when one is asked for).
Verdict judge_zero(const Reading &r, Unit unit);

struct Settings {
    std::string device;
    Format format = Format::sma;
    int baud = 9600;
    Unit unit = Unit::other; // other: no unit asked for
};
// Default data bits and parity: 7 even for toledo, else 8 none.
bool seven_bits(Format f);
// The termios speed for a baud rate; false for a rate the line cannot take.
bool baud_speed(int baud, unsigned *speed);
// The line's settings for `s`, made from the device's `t`: raw, the speed,
// the data bits and parity (7E1 strips the parity bit), no flow control.
void line_termios(const Settings &s, termios *t);

// ---- a serial device (the indicator's, and the tag reader's) ----------------

// A raw line at `baud` (9600 when the line cannot take it): 8 data bits
// and no parity, or 7 with even parity (the parity bit stripped), no flow
// control, reads that never wait.
void raw_line(termios *t, int baud, bool seven_even);

// What a device was when it was opened, to know it again: its device
// number; whether it is a pseudo-terminal; for a USB serial adapter, its
// name under /dev/serial/by-id (the maker, the model and the serial number).
struct Device {
    dev_t rdev = 0;
    bool pty = false;
    std::string by_id;
};
Device device_of(int fd);
// Open `path` for reading and writing without blocking, never as our
// controlling terminal, and set it up with `setup` (false: it cannot be).
// With `known`, only if it is that same device: the same device number,
// not a pseudo-terminal (one lost has hung up, and its number goes to the
// next terminal opened), the same name under /dev/serial/by-id where it had
// one, not the controlling terminal of another session. -1 with `error`.
int open_serial(const std::string &path, const std::function<bool(int)> &setup, std::string *error,
                const Device *known = nullptr);

// Open and set up the serial line. False with a message when the device
// cannot be opened or is not a terminal device. Later losses of the device
// are no error: it is opened again when a weight is asked for, only if the
// path leads to the same device: the same device number, for a USB serial
// adapter the same name under /dev/serial/by-id, not a pseudo-terminal (one
// lost has hung up, and its number goes to the next terminal opened), not
// the controlling terminal of another session.
bool attach(const Settings &s, std::string *error);
bool attached();
void detach();

// The descriptor the program's wait should watch now, -1 for none (idle
// with a polled format, or the device gone).
int wait_fd();
// The wait saw `revents` on it: take what is there; a hang-up loses the device.
void ready(short revents, int64_t now_ms);

// F2: begin taking a weight for a field `width` digits wide.
void start(int width, int64_t now_ms);
// While a weight is being taken: the longest the caller may wait before
// asking again, or -1 when it is done; then `result()` holds the digits to
// type, empty when no reading qualified.
int pending(int64_t now_ms);
const std::string &result();
// F3: begin a zero check, taken and waited for as a weight is; once
// pending() says it is done, zero_result() is true with the reading when
// the scale was at zero.
void start_zero(int64_t now_ms);
bool zero_result(Reading *r);

} // namespace scale
