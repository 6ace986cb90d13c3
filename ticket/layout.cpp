// layout.cpp - the ticket's lines, the same for every paper but for their
// width.
#include "ticket/layout.h"

#include "folder/time.h"

#include <cmath>

namespace ticket {

namespace {

// The byte where code point `n` of `s` begins (s.size() past the end).
size_t byte_of(const std::string &s, size_t n) {
    // Continuation bytes (10xxxxxx) are skipped before `seen` is touched, so it counts code
    // points: in a text of one two-byte letter and a digit, code point 1 begins at byte 2.
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); i++)
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80 && seen++ == n) return i;
    return s.size();
}

// Blanks are counted in columns, not bytes, so accented text still lines up. A text already `w`
// wide or wider comes back unchanged.
std::string padded(std::string s, size_t w) {
    const size_t n = width(s);
    if (n < w) s.append(w - n, ' ');
    return s;
}

// `text` broken at blanks into pieces of at most `w` columns; a word wider
// than that is broken where it must be.
std::vector<std::string> wrapped(const std::string &text, size_t w) {
    // `line` is the piece being filled and `word` the letters since the last blank. `w` must be at
    // least 1: at 0 the cut below would be 0 bytes and the loop would not end.
    std::vector<std::string> out;
    std::string line, word;
    auto flush_word = [&] {
        // The line begun before goes out first, to keep the order. With w = 4, "ab cdefghij" gives
        // "ab", "cdef" and "ghij"; the last part fits, so it stays in `word` and later words may
        // join it.
        while (width(word) > w) {
            if (!line.empty()) out.push_back(line), line.clear();
            const size_t cut = byte_of(word, w);
            out.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        // Two blanks in a row end an empty word, which is dropped here, so runs of blanks shrink
        // to one.
        if (word.empty()) return;
        if (line.empty()) line = word;
        else if (width(line) + 1 + width(word) <= w) line += " " + word;
        else out.push_back(line), line = word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') flush_word();
        else word += c;
    }
    flush_word();
    // An empty text still gives one empty piece, so a caller that adds a line for each piece
    // prints a blank line, not nothing.
    if (!line.empty() || out.empty()) out.push_back(line);
    return out;
}

struct Builder {
    int columns;
    std::vector<Line> lines;

    void add(const std::string &text, bool bold = false) { lines.push_back({padded(text, size_t(columns)), bold, false}); }
    void centred(const std::string &text, bool bold = false, bool big = false) {
        // A big text one piece too wide to fit is set at the normal size
        // rather than broken (a long ticket id is its one place).
        if (big && text.find(' ') == std::string::npos && width(text) > size_t(columns / 2)) big = false;
        const size_t w = size_t(big ? columns / 2 : columns);
        for (const std::string &piece : wrapped(text, w)) {
            const size_t left = (w - width(piece)) / 2;
            lines.push_back({padded(std::string(left, ' ') + piece, w), bold, big});
        }
    }
    void rule(char c) { lines.push_back({std::string(size_t(columns), c), false, false}); }
    void blank() { add(""); }
    // The label at the left, the value at the right; a value that does not
    // fit beside its label goes on the line below.
    void pair(const std::string &label, const std::string &value, bool bold = false) {
        const size_t l = width(label), v = width(value), w = size_t(columns);
        if (l + 1 + v <= w) {
            add(label + std::string(w - l - v, ' ') + value, bold);
            return;
        }
        for (const std::string &piece : wrapped(label, w)) add(piece, bold);
        for (const std::string &piece : wrapped(value, w)) add(std::string(w - width(piece), ' ') + piece, bold);
    }
    // A labelled line to write on by hand.
    void fill(const std::string &label) {
        blank();
        add(label + " " + std::string(size_t(columns) - width(label) - 1, '_'));
    }
};

std::string amount(double v, const std::string &unit) { return journal::number_text(v) + " " + unit; }

// A tag as the ticket lists it: its number, then what it is.
std::string tag_mark(const eid::LotTag &t) {
    const char *kind = t.tag.kind == eid::Kind::official ? "official"
                       : t.tag.kind == eid::Kind::test   ? "TEST TAG"
                                                         : "NOT OFFICIAL";
    return std::string(t.twice ? "TWICE TODAY  " : "") + kind;
}

} // namespace

size_t width(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

int columns_for(site::Paper paper) { return paper == site::Paper::mm80 ? 48 : 80; }

std::string shown_time(const std::string &t) {
    if (!folder::is_local_time(t)) return t;
    return t.substr(0, 10) + " " + t.substr(11, 8) + " " + t.substr(19);
}

std::vector<Line> layout(const site::Site &site, const Lot &lot, const Print &print, int copy, int copies,
                         int columns) {
    Builder b{columns, {}};
    size_t keep_from = 0; // the lines from here on are kept with those before
    const journal::LotRecord &r = lot.record;
    const std::string &unit = site.unit;
    const std::string id = site::ticket_id(site, lot.number);
    // A paper of a voided number says so at its top and its end.
    const bool voided = print.kind != Print::void_slip && print.voided;
    auto marks = [&] {
        if (print.marked) b.centred("*** REPRINT ***", true);
        if (voided) {
            b.centred("*** VOID ***", true);
            b.centred("Reason: " + print.void_reason, true);
        }
    };
    marks();
    b.centred(site.agency, true);
    b.centred(site.location);
    b.rule('=');
    if (print.kind == Print::void_slip) {
        b.centred("VOID", true, true);
        b.centred(id, true, true);
        b.rule('-');
        b.pair("Ticket", id);
        b.pair("Weighed", shown_time(r.time));
        b.pair("Run / lot", std::to_string(r.run) + " / " + std::to_string(r.lot));
        b.pair("Head", journal::number_text(r.head));
        b.pair("Weight", std::to_string(r.weight) + " " + unit);
        b.pair("Voided", shown_time(print.voided_at));
        b.add("Reason:");
        for (const std::string &piece : wrapped(print.reason, size_t(columns) - 2)) b.add("  " + piece);
        b.pair("Weigher", lot.weigher.empty() ? "-" : lot.weigher);
        b.fill("Signed");
    } else {
        b.centred("SCALE TICKET", true);
        b.centred(id, true, true);
        b.rule('-');
        b.pair("Scale", site.scale);
        b.pair("Site", site.site);
        b.pair("Weighed", shown_time(r.time));
        b.pair("Run / lot", std::to_string(r.run) + " / " + std::to_string(r.lot));
        b.pair("Head", journal::number_text(r.head), true);
        if (lot.tagged && double(lot.tags.size()) != r.head)
            b.centred("TAGS " + std::to_string(lot.tags.size()) + " OF " + journal::number_text(r.head) + " HEAD", true);
        b.rule('-');
        for (size_t i = 0; i < r.scale_weights.size(); i++) {
            // The source padded so that the weights stay in one column.
            const char source = i < lot.draft_sources.size() ? lot.draft_sources[i] : '?';
            const std::string mark = source == 'I' ? "IND  " : source == 'K' ? "KEYED" : "     ";
            b.pair("Draft " + std::to_string(i + 1), amount(r.scale_weights[i], unit) + "  " + mark);
        }
        const size_t totals = b.lines.size(); // from here on, together on the last page
        if (r.calves > 0)
            b.pair("Calves " + journal::number_text(r.calves), "-" + amount(r.calf_weight, unit) + "       ");
        b.pair("Weight before shrinkage", amount(r.weight_before_shrinkage, unit) + "       ");
        if (r.shrinkage_taken) {
            // The pounds taken as the program took them: before less after.
            const double off = r.weight_before_shrinkage - double(r.weight);
            b.pair("Shrinkage " + journal::number_text(r.shrinkage_rate) + "%",
                   "-" + amount(std::round(off * 10) / 10, unit) + "       ");
        } else {
            b.pair("Shrinkage", "not taken       ");
        }
        b.pair("Weight", std::to_string(r.weight) + " " + unit + "       ", true);
        b.pair("Average per head", std::to_string(r.average) + " " + unit + "       ");
        if (lot.tagged) {
            b.rule('-');
            b.pair("EID tags read", std::to_string(lot.tags.size()));
            for (const eid::LotTag &t : lot.tags)
                b.pair(t.tag.number.substr(0, 3) + " " + t.tag.number.substr(3), tag_mark(t));
        }
        b.rule('-');
        b.pair("Weigher", lot.weigher.empty() ? "-" : lot.weigher);
        b.pair("Last zero check", lot.zero_check.empty() ? "none" : shown_time(lot.zero_check));
        b.fill("Weigher's signature");
        b.fill("Buyer");
        b.fill("Seller or consignor");
        b.fill("Kind of livestock");
        b.blank();
        for (size_t i = totals + 1; i < b.lines.size(); i++) b.lines[i].keep = true;
        keep_from = b.lines.size();
    }
    if (!lot.record_id.empty()) {
        // What an inspector reads out and checks with kestavo-verify.
        b.pair("Record", id + " " + lot.record_id);
        b.pair("Events", std::to_string(lot.events));
    }
    b.rule('=');
    b.centred("COPY " + std::to_string(copy) + " OF " + std::to_string(copies), true);
    marks();
    if (keep_from)
        for (size_t i = keep_from; i < b.lines.size(); i++) b.lines[i].keep = true;
    return b.lines;
}

std::vector<std::vector<Line>> pages(const std::vector<Line> &copy, const std::string &id, int rows, int columns) {
    auto rows_of = [](const Line &l) { return l.big ? 2 : 1; };
    int total = 0;
    for (const Line &l : copy) total += rows_of(l);
    if (total <= rows) return {copy};
    // Each page after the split gives its first row to its heading.
    std::vector<std::vector<Line>> out(1);
    int used = 1;
    for (size_t i = 0; i < copy.size();) {
        if (used + rows_of(copy[i]) <= rows || out.back().empty()) {
            used += rows_of(copy[i]);
            out.back().push_back(copy[i++]);
            continue;
        }
        // The page is full: what must stay with the line before goes over
        // with it (as far back as a page can give).
        size_t back = 0;
        while (back + 1 < out.back().size() && copy[i - back].keep) back++;
        if (!copy[i - back].keep) {
            i -= back;
            out.back().resize(out.back().size() - back);
        }
        out.emplace_back();
        used = 1;
    }
    for (size_t k = 0; k < out.size(); k++) {
        Builder b{columns, {}};
        b.pair(id, "page " + std::to_string(k + 1) + " of " + std::to_string(out.size()), true);
        out[k].insert(out[k].begin(), b.lines.front());
    }
    return out;
}

} // namespace ticket
