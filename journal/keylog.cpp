// keylog.cpp - the key log's lines, written and read.
#include "journal/keylog.h"

#include "folder/file.h"
#include "folder/lines.h"


#include <cerrno>
#include <cstdio>
#include <cstring>

namespace journal {

namespace {

// Turns the header and keys of a key log into text and back, with a failure told by a false result
// and a reason in `error`. Reading goes from the file's bytes through the header check to a line
// reader that calls back with the lines after it. What comes out also says how many bytes are
// whole and whether a tail was dropped. The header writer serves as the last check on a header
// read.
constexpr const char magic[] = "kestavo-keys";

// Takes lower case digits only, as %04x writes them. After a failure `out` may hold part of a
// value, so the result has to be looked at first.
bool hex_field(const std::string &s, size_t at, size_t digits, unsigned &out) {
    if (at + digits > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + digits; i++) {
        const char c = s[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) return false;
        out = out * 16 + unsigned(v);
    }
    return true;
}

// A key line without its line end: "HHHH SS T".
bool parse_key(const std::string &line, LoggedKey &k) {
    unsigned word = 0, shift = 0;
    // The shortest line has nine characters: four, a space, two, a space and one digit of time.
    // The length is tested first so that line[4] and line[7] exist.
    if (line.size() < 9 || line.size() > 28 || line[4] != ' ' || line[7] != ' ') return false;
    if (!hex_field(line, 0, 4, word) || !hex_field(line, 5, 2, shift)) return false;
    int64_t t = 0;
    for (size_t i = 8; i < line.size(); i++) {
        if (line[i] < '0' || line[i] > '9') return false;
        const int d = line[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. INT64_MAX itself, which
        // ends in 7, still passes; the same digits ending in 8 are refused.
        if (t > (INT64_MAX - d) / 10) return false; // no time this program writes
        t = t * 10 + d;
    }
    k.word = uint16_t(word);
    k.shift = uint8_t(shift);
    k.time = t;
    return true;
}

bool parse_header(const std::string &line, KeyLog &log, std::string *error) {
    char name[32] = {}, adapter[32] = {};
    int version = 0, run = 0, mode = 0, used = 0;
    // %n stores the characters used so far and is not counted in the result, hence 2. The version
    // is read apart from the rest, so that another format is named as such and not as damage.
    if (line.rfind(magic, 0) != 0 || std::sscanf(line.c_str(), "%31s %d%n", name, &version, &used) != 2 ||
        std::strcmp(name, magic) != 0) {
        *error = "not a kestavo key log";
        return false;
    }
    if (version != keylog_version) {
        *error = "a key log of format " + std::to_string(version) + ", which this kestavo cannot read (it reads " +
                 std::to_string(keylog_version) + ")";
        return false;
    }
    int end = 0;
    // sscanf is lax about blanks and leading zeros, so the header is written again from the values
    // and must match to the byte: "mode 03" would come back as "mode 3" and be refused.
    if (std::sscanf(line.c_str() + used, " run %d adapter %31s mode %d%n", &run, adapter, &mode, &end) != 3 ||
        size_t(used + end) != line.size() || run < 1 || mode < 0 || mode > 255 ||
        !pc::adapter_from_name(adapter, &log.adapter) || header_line(run, log.adapter, uint8_t(mode)) != line + "\n") {
        *error = "a damaged key log header";
        return false;
    }
    log.run = run;
    log.mode = uint8_t(mode);
    return true;
}

} // namespace

std::string header_line(int run, pc::Adapter adapter, uint8_t mode) {
    return std::string(magic) + " " + std::to_string(keylog_version) + " run " + std::to_string(run) + " adapter " +
           pc::adapter_name(adapter) + " mode " + std::to_string(mode) + "\n";
}

std::string key_line(const LoggedKey &k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04x %02x %lld\n", unsigned(k.word), unsigned(k.shift), static_cast<long long>(k.time));
    return buf;
}

bool parse_keylog(const std::string &text, KeyLog &log, std::string *error) {
    log = KeyLog{};
    const size_t first_end = text.find('\n');
    if (first_end == std::string::npos) {
        *error = text.empty() ? "an empty file, not a kestavo key log" : "not a kestavo key log";
        return false;
    }
    if (!parse_header(text.substr(0, first_end), log, error)) return false;
    // A key cut short by a power cut was never acted on: left out (torn).
    // Any other line that is not a key makes the file no key log of ours.
    folder::Lines lines;
    lines.whole = first_end + 1;
    lines.count = 1;
    folder::read_lines(
        std::string_view(text).substr(first_end + 1), folder::LineRule{.bad_last_torn = true, .drop_cr = false},
        [&](std::string_view line, size_t, std::string *wrong) {
            LoggedKey k;
            if (parse_key(std::string(line), k)) log.keys.push_back(k);
            else *wrong = "not a key";
            return true;
        },
        lines);
    if (!lines.bad.empty()) {
        *error = "line " + std::to_string(lines.bad.front().first) + " is not a key";
        return false;
    }
    log.whole = lines.whole;
    log.torn = lines.torn;
    return true;
}

bool read_keylog(const std::string &path, KeyLog &log, std::string *error, bool *missing) {
    std::string text, why;
    if (missing) *missing = false;
    if (!folder::read_file(path, text, &why)) {
        // errno is read before the message is built, since the string work may change it.
        if (missing && errno == ENOENT) *missing = true;
        *error = path + ": " + why;
        return false;
    }
    if (!parse_keylog(text, log, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

} // namespace journal
