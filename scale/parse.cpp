// parse.cpp - the four serial formats: names, requests, and the strict
// frame parsers with their resynchronisation.
#include "scale/scale.h"

#include <cmath>
#include <cstring>

namespace scale {

namespace {

constexpr char stx = 0x02, cr = '\r', lf = '\n', enq = 0x05;

bool digit(char c) { return c >= '0' && c <= '9'; }

// A right-justified number: leading spaces, then an optional minus (when
// `sign` allows it), then digits with at most one point, to the end.
bool number(const char *s, size_t n, bool sign, double *out) {
    size_t i = 0;
    while (i < n && s[i] == ' ') i++;
    bool negative = false;
    if (sign && i < n && s[i] == '-') {
        negative = true;
        i++;
    }
    double whole = 0, scale = 1;
    bool point = false, any = false;
    for (; i < n; i++) {
        if (digit(s[i])) {
            any = true;
            whole = whole * 10 + (s[i] - '0');
            if (point) scale *= 10;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any) return false;
    *out = (negative ? -whole : whole) / scale;
    return true;
}

// A unit of letters, padded with spaces.
bool unit_text(const char *s, size_t n, Unit *out) {
    std::string u;
    size_t i = 0;
    for (; i < n && s[i] != ' '; i++) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        u += char(c | 0x20);
    }
    for (; i < n; i++)
        if (s[i] != ' ') return false;
    if (u.empty()) return false;
    *out = u == "lb" ? Unit::lb : u == "kg" ? Unit::kg : Unit::other;
    return true;
}

// A whole frame read: the latest reading, and no damage after it.
void good(Parser &p, const Reading &r, std::vector<Reading> &out) {
    out.push_back(r);
    p.damaged = false;
}

// A format whose frames open with a start byte: skip to it, then let `frame`
// look at the bytes held from there. It returns how many it used (a frame,
// or a short reply it knows), 0 to wait for the rest of a frame, or 1 when
// the bytes are no frame: the start byte is dropped and the next one looked for.
// Bytes skipped are a frame damaged (its start byte lost, or its rest after
// a start byte that did not begin a frame), but for the line feeds some
// indicators send after a frame's CR.
template <class Frame> void start_byte_feed(Parser &p, char start, Frame frame) {
    std::string &b = p.held;
    for (;;) {
        const size_t at = b.find(start);
        const size_t skipped = at == std::string::npos ? b.size() : at;
        if (b.find_first_not_of(lf) < skipped) p.damaged = true;
        if (at == std::string::npos) {
            b.clear();
            return;
        }
        b.erase(0, at);
        const size_t used = frame(b);
        if (used == 0) return;
        if (used == 1) p.damaged = true;
        b.erase(0, used);
    }
}

// ---- sma: <LF><s><r><n><m><f><weight 10><unit 3><CR> --------------------------

constexpr size_t sma_size = 20;

bool sma_frame(const char *f, Reading *r) {
    if (f[0] != lf || f[sma_size - 1] != cr) return false;
    const char s = f[1], range = f[2], n = f[3], m = f[4], pad = f[5];
    if (!std::strchr(" ZOUETe", s) || s == 0) return false;
    if (!digit(range) || pad != ' ') return false;
    if (!n || !std::strchr("GNTgnt", n)) return false;
    if (m != 'M' && m != ' ') return false;
    Reading out;
    if (!number(f + 6, 10, true, &out.weight) || !unit_text(f + 16, 3, &out.unit)) return false;
    out.gross = n == 'G' || n == 'g';
    out.motion = m == 'M';
    out.fault = s != ' ' && s != 'Z';
    out.centre_zero = s == 'Z';
    *r = out;
    return true;
}

void sma_feed(Parser &p, std::vector<Reading> &out) {
    start_byte_feed(p, lf, [&](const std::string &b) -> size_t {
        // <LF>?<CR> and <LF>!<CR>: a command not known, a communication error.
        if (b.size() >= 3 && (b[1] == '?' || b[1] == '!') && b[2] == cr) return 3;
        if (b.size() < sma_size) return 0;
        Reading r;
        if (!sma_frame(b.data(), &r)) return 1;
        good(p, r, out);
        return sma_size;
    });
}

// ---- toledo: <STX><SWA><SWB><SWC><weight 6><tare 6><CR>[checksum] ----------------

constexpr size_t toledo_size = 17;

// A status byte: bit 5 always set, seven bits.
bool status_byte(char c) { return (c & 0x20) && !(c & 0x80); }

// Six digits, non-significant leading zeros may be sent as spaces.
bool toledo_digits(const char *s, double *out) {
    for (int i = 0; i < 6; i++)
        if (!digit(s[i]) && s[i] != ' ') return false;
    return number(s, 6, false, out);
}

bool toledo_frame(const char *f, Reading *r) {
    if (f[0] != stx || f[toledo_size - 1] != cr) return false;
    const char swa = f[1], swb = f[2], swc = f[3];
    if (!status_byte(swa) || !status_byte(swb) || !status_byte(swc)) return false;
    double w = 0, tare = 0;
    if (!toledo_digits(f + 4, &w) || !toledo_digits(f + 10, &tare)) return false;
    const int point = swa & 7; // 0: times 100, 1: times 10, 2: as is, 3 to 7: decimals
    Reading out;
    out.weight = point <= 2 ? w * std::pow(10.0, 2 - point) : w / std::pow(10.0, point - 2);
    if (swb & 0x02) out.weight = -out.weight;
    out.gross = !(swb & 0x01);
    out.fault = swb & 0x04;
    out.motion = swb & 0x08;
    out.unit = swb & 0x10 ? Unit::kg : Unit::lb;
    *r = out;
    return true;
}

char toledo_checksum(const char *f) {
    unsigned sum = 0;
    for (size_t i = 0; i < toledo_size; i++) sum += uint8_t(f[i]);
    return char((0x80 - (sum & 0x7F)) & 0x7F);
}

void toledo_feed(Parser &p, std::vector<Reading> &out) {
    start_byte_feed(p, stx, [&](const std::string &b) -> size_t {
        if (b.size() < toledo_size) return 0;
        Reading r;
        if (!toledo_frame(b.data(), &r)) return 1;
        // The byte after CR tells: the frame's checksum, the next frame's
        // STX or a line feed (no checksum sent), or a checksum that is wrong.
        if (b.size() == toledo_size) return 0;
        const char next = b[toledo_size];
        size_t used;
        if (next == toledo_checksum(b.data())) used = toledo_size + 1;
        else if (next == stx || next == lf) used = toledo_size;
        else return 1;
        good(p, r, out);
        return used;
    });
}

// ---- rice-lake: <STX><polarity><weight 7><unit><G|N><status><CR>[<LF>] -------------

constexpr size_t rice_size = 13;

bool rice_frame(const char *f, Reading *r) {
    if (f[0] != stx || f[rice_size - 1] != cr) return false;
    const char polarity = f[1], unit = f[9], mode = f[10], status = f[11];
    if (polarity != ' ' && polarity != '-') return false;
    Reading out;
    if (!number(f + 2, 7, false, &out.weight)) return false;
    if (!unit || !std::strchr("LKTGO", unit)) return false;
    if (mode != 'G' && mode != 'N') return false;
    if (!status || !std::strchr(" IMOZ", status)) return false;
    if (polarity == '-') out.weight = -out.weight;
    out.unit = unit == 'L' ? Unit::lb : unit == 'K' ? Unit::kg : Unit::other;
    out.gross = mode == 'G';
    out.motion = status == 'M';
    out.fault = status == 'I' || status == 'O';
    out.centre_zero = status == 'Z';
    *r = out;
    return true;
}

void rice_feed(Parser &p, std::vector<Reading> &out) {
    start_byte_feed(p, stx, [&](const std::string &b) -> size_t {
        if (b.size() < rice_size) return 0;
        Reading r;
        if (!rice_frame(b.data(), &r)) return 1;
        good(p, r, out);
        return rice_size;
    });
}

// ---- cardinal: <sign><6 digits, optional point><unit 2><G|N><status 2><CR> -------
// No start byte: a frame is a whole line, begun after a line end (or at the
// start of the answer).

bool cardinal_frame(const std::string &line, Reading *r) {
    const size_t n = line.size();
    if (n != 12 && n != 13) return false;
    const char sign = line[0];
    if (sign != ' ' && sign != '-' && sign != '+') return false;
    const size_t digits = n - 6; // 6, or 7 with the point
    const char *w = line.data() + 1;
    size_t points = 0;
    for (size_t i = 0; i < digits; i++) {
        if (w[i] == '.') points++;
        else if (!digit(w[i]) && w[i] != ' ') return false;
    }
    if (points != digits - 6) return false;
    Reading out;
    if (!number(w, digits, false, &out.weight)) return false;
    if (!unit_text(w + digits, 2, &out.unit)) return false;
    const char mode = w[digits + 2];
    if (mode != 'G' && mode != 'N') return false;
    const std::string status = line.substr(n - 2);
    if (status != "  " && status != "OC" && status != "MO" && status != "BZ" && status != "CZ" &&
        status != "ee")
        return false;
    if (sign == '-') out.weight = -out.weight;
    out.gross = mode == 'G';
    out.motion = status == "MO";
    out.fault = status == "OC" || status == "BZ" || status == "ee";
    out.centre_zero = status == "CZ";
    *r = out;
    return true;
}

void cardinal_feed(Parser &p, std::vector<Reading> &out) {
    std::string &b = p.held;
    for (;;) {
        const size_t end = b.find_first_of("\r\n");
        if (end == std::string::npos) {
            // A line longer than any frame is noise: drop it and wait for the next line.
            if (b.size() > 13) {
                b.clear();
                p.line_start = false;
                p.damaged = true;
            }
            return;
        }
        Reading r;
        if (p.line_start && b[end] == cr && cardinal_frame(b.substr(0, end), &r)) good(p, r, out);
        else if (end > 0 || !p.line_start) p.damaged = true; // not the empty line of a CR LF
        b.erase(0, end + 1);
        p.line_start = true;
    }
}

} // namespace

bool format_from_name(const std::string &name, Format *out) {
    for (Format f : {Format::sma, Format::toledo, Format::rice_lake, Format::cardinal})
        if (name == format_name(f)) {
            *out = f;
            return true;
        }
    return false;
}

const char *format_name(Format f) {
    switch (f) {
    case Format::sma: return "sma";
    case Format::toledo: return "toledo";
    case Format::rice_lake: return "rice-lake";
    case Format::cardinal: return "cardinal";
    }
    return "";
}

bool unit_from_name(const std::string &name, Unit *out) {
    if (name == "lb") *out = Unit::lb;
    else if (name == "kg") *out = Unit::kg;
    else return false;
    return true;
}

const char *unit_name(Unit u) { return u == Unit::lb ? "lb" : u == Unit::kg ? "kg" : ""; }

bool continuous(Format f) { return f == Format::toledo || f == Format::rice_lake; }

std::string request(Format f) {
    if (f == Format::sma) return "\nW\r";
    if (f == Format::cardinal) return std::string(1, enq);
    return {};
}

bool seven_bits(Format f) { return f == Format::toledo; }

void reset(Parser &p, Format f) {
    p.format = f;
    p.held.clear();
    p.line_start = true;
    p.damaged = false;
}

void feed(Parser &p, const char *data, size_t n, std::vector<Reading> &out) {
    p.held.append(data, n);
    switch (p.format) {
    case Format::sma: sma_feed(p, out); break;
    case Format::toledo: toledo_feed(p, out); break;
    case Format::rice_lake: rice_feed(p, out); break;
    case Format::cardinal: cardinal_feed(p, out); break;
    }
}

Verdict judge(const Reading &r, Unit unit, int width, std::string *digits) {
    if (r.motion && !r.fault) return Verdict::wait;
    if (r.fault || !r.gross || r.weight < 0 || r.unit == Unit::other) return Verdict::refuse;
    if (unit != Unit::other && r.unit != unit) return Verdict::refuse;
    const double whole = std::floor(r.weight + 0.5);
    if (whole >= 1e9) return Verdict::refuse;
    std::string text = std::to_string(int64_t(whole));
    if (int(text.size()) > width) return Verdict::refuse;
    *digits = text;
    return Verdict::take;
}

Verdict judge_zero(const Reading &r, Unit unit) {
    if (r.motion && !r.fault) return Verdict::wait;
    if (r.fault || !r.gross || r.unit == Unit::other) return Verdict::refuse;
    if (unit != Unit::other && r.unit != unit) return Verdict::refuse;
    return r.weight == 0 || r.centre_zero ? Verdict::take : Verdict::refuse;
}

} // namespace scale
