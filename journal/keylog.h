// keylog.h - the key log: every key the weighing program took in the
// current run of a journal, so that the run can be brought back exactly.
//
// The file is `keys.log` in the journal's folder: text, LF line ends.
//
//   kestavo-keys 1 run 3 adapter vga-colour mode 3
//   1c0d 00 1766412231
//   0231 00 1766412232
//   ...
//
// The first line names the format and its version (1), the run of the
// journal the keys belong to (from 1), and the adapter kind (as
// pc::adapter_name spells it) and display mode the machine was powered on
// with. Then one line per key taken, in the order taken: the BIOS keystroke
// word (scan code high, character low) in four hex digits, the shift flags
// held with it in two, and the time it was taken in seconds since
// 1970-01-01 UTC. Each key line is written in one write and flushed before
// the program acts on the key.
//
// Reading, a last line that is not whole (no line end, or not a key line:
// a write cut short by a power cut) is dropped: that key was never acted
// on. A line before it that is not a key line makes the file unreadable,
// as does a first line that is not this header or names a later version.
// When a run ends the log is replaced by a new one for the next run, so
// it holds only the current run.
#pragma once

#include "pc/pc.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace journal {

constexpr const char *keylog_name = "keys.log";
constexpr int keylog_version = 1;

struct LoggedKey {
    uint16_t word = 0;
    uint8_t shift = 0;
    int64_t time = 0; // seconds since 1970-01-01 UTC
};

struct KeyLog {
    int run = 1;
    pc::Adapter adapter = pc::Adapter::vga_colour;
    uint8_t mode = 3;
    std::vector<LoggedKey> keys;
    size_t whole = 0; // bytes of the file up to the end of its last whole line
    bool torn = false; // a last line was dropped
};

// The header line and a key line, each with its line end.
std::string header_line(int run, pc::Adapter adapter, uint8_t mode);
std::string key_line(const LoggedKey &k);

// Read a key log's text. False, with `error` saying what is wrong (no file
// name), when it is not a key log this program can read.
bool parse_keylog(const std::string &text, KeyLog &log, std::string *error);

// Read the key log at `path`. False with `error` ("PATH: what is wrong")
// when it cannot be read or parsed; `missing` is set when it does not exist.
bool read_keylog(const std::string &path, KeyLog &log, std::string *error, bool *missing = nullptr);

} // namespace journal
