// eid.h - EID tags from a tag reader on a serial line (kestavo --eid).
//
// A tag's number is ISO 11784's: a 3-digit country code (ISO 3166 numeric,
// 840 the USA) or manufacturer code (900 to 998), then a 12-digit national
// id, kept as the 15 digits. An 840 tag is official identification in the
// USA; a tag of a manufacturer's code or of another country is not; 999 is
// a test transponder.
//
// The parsers are pure: bytes in, whole tags out. A line that does not
// parse whole is counted and ignored, never half taken; lines end with CR,
// LF or both.
//   allflex  the line mode of the common stick and panel readers:
//            "LA 982 000001088420" (L line mode, A an animal tag, the code,
//            the national id), or the TIRIS-style "LA 00000 0 982
//            000001088420" (a reserved field and the data-block flag before
//            the number); an industrial tag's "LR ..." is no animal and is
//            passed over, as is the STX a reader sends at power-on.
//   decimal  the bare number: "982000001088420" or "982 000001088420".
//
// The reader (module-wide state, one device) opens the serial line, reads
// it whenever the program's wait says it is readable, a slice at a time, and
// hands each tag to its listener. A device that went away is opened again
// by itself, once a second, if it is the same device (never a
// pseudo-terminal once lost: scale.h's rule). Nothing here waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eid {

enum class Format : uint8_t { allflex, decimal };
bool format_from_name(const std::string &name, Format *out); // "allflex", "decimal"
const char *format_name(Format f);

enum class Kind : uint8_t { official, unofficial, test };
const char *kind_name(Kind k); // "official", "unofficial", "test"
bool kind_from_name(const std::string &name, Kind *out);

// ---- numbers ----------------------------------------------------------------

// Whether `digits` is a tag's number: 15 digits, a code from 001 to 999 and
// a national id that fits the tag's 38 bits.
bool valid_number(const std::string &digits);
// The kind of a valid number: 840 official, 999 test, else unofficial.
Kind kind_of(const std::string &number);

struct Tag {
    std::string number; // the 15 digits
    Kind kind = Kind::unofficial;
    bool operator==(const Tag &) const = default;
};

// ---- parsing ------------------------------------------------------------------

constexpr size_t longest_line = 64; // longer lines are no tag's

struct Parser {
    Format format = Format::allflex;
    std::string line;       // the line so far
    bool overlong = false;  // the line went past longest_line: ignored to its end
    long ignored = 0;       // lines that did not parse
};
void reset(Parser &p, Format f);
// Take `n` more bytes; append the tag of every whole line that holds one.
void feed(Parser &p, const char *data, size_t n, std::vector<Tag> &out);

// ---- a lot's tags ---------------------------------------------------------------

// A stick reader sends a tag again at every read: within a lot each tag is
// one animal, its reads counted, its first and last time kept.
struct Seen {
    Tag tag;
    int reads = 0;
    int64_t first = 0, last = 0; // as the caller times them
};

constexpr size_t most_tags = 1000; // in one lot: a reader gone wild is not let fill the memory

struct Lot {
    std::vector<Seen> tags; // in the order of their first reads
    enum class Added : uint8_t { first, again, full };
    // A read of `tag` at `when`: its first in the lot, another, or refused
    // (a new tag once the lot holds most_tags).
    Added add(const Tag &tag, int64_t when);
    const Seen *find(const std::string &number) const;
};

// ---- the reader ----------------------------------------------------------------

struct Settings {
    std::string device;
    Format format = Format::allflex;
    int baud = 9600; // 8N1
};

// Open and set up the line. False with a message when the device cannot be
// opened, is not a terminal device, or the speed is not one a line takes.
bool attach(const Settings &s, std::string *error);
bool attached();
void detach();
// Each tag read goes to `listener`, with the time `ready` was given.
void listen(void (*listener)(const Tag &tag, int64_t now_ms));

// The descriptor the program's wait should watch, -1 when the device is away.
int wait_fd();
// The wait saw `revents` on it: read one slice (a flood cannot hold the
// keys back), hand over its tags; a hang-up or an error loses the device.
void ready(short revents, int64_t now_ms);
// While the device is away: opened again when a try is due; the
// milliseconds until the next try, -1 for none (there, or gone for good).
int service(int64_t now_ms);
// The device went away and is not back.
bool away();
// Lines that held no tag since attach().
long ignored();

} // namespace eid
