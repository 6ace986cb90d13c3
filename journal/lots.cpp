// lots.cpp - lots.csv records: their text, written and read.
#include "journal/lots.h"

#include "folder/file.h"
#include "folder/lines.h"
#include "folder/time.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace journal {

// Writes lot records as CSV lines and reads them back, in three layouts that each add columns to
// the one before: plain, with the indicator column, and with tickets. read_records splits the
// lines, takes off a hash column and keeps the chain's links, and hands the fields to the
// callbacks of parse_lots. The header callback settles the form by which the later lines are
// parsed, so it has to run first. Fields past the known columns travel along in `more` and are
// written out again.
const std::vector<std::string> lot_columns = {"time",           "run",
                                              "lot",            "head",
                                              "calves",         "calf_weight",
                                              "scale_weights",  "weight_before_shrinkage",
                                              "shrinkage_rate", "shrinkage_taken",
                                              "weight",         "average"};
// These come after the indicator column, which puts the ticket at index 13, the weigher at 14 and
// the draft sources at 15. lot_line and parse_lot go by position, so a change of order here must
// be made there too.
const std::vector<std::string> lot_ticket_columns = {"ticket", "weigher", "draft_sources"};

namespace {

std::string quoted(const std::string &field) {
    // A field without a comma, quote or line end goes out bare. Otherwise it is wrapped and its
    // quotes doubled: a "b" becomes "a ""b""".
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Digits with at most one point, as number_text writes them (no exponent:
// what is read is written back as it reads).
bool parse_number(const std::string &s, double &v) {
    // strtod alone would also take blanks, a sign, inf, nan, hex and an exponent. These two tests
    // leave only digits and one point, beginning with a digit.
    if (s.empty() || s.size() > 24 || !(std::isdigit(static_cast<unsigned char>(s[0])))) return false;
    if (s.find_first_not_of("0123456789.") != std::string::npos || s.find('.') != s.rfind('.')) return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == 0 && std::isfinite(v);
}

bool parse_int(const std::string &s, long lo, long hi, long &v) {
    if (s.empty() || s.size() > 10) return false;
    char *end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    // strtol skips blanks and takes a sign, so the first character is tested too: " 5" and "+5"
    // are refused.
    return *end == 0 && v >= lo && v <= hi && std::isdigit(static_cast<unsigned char>(s[0]));
}

} // namespace

std::string csv_line(const std::vector<std::string> &fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) out += ',';
        out += quoted(fields[i]);
    }
    return out + "\n";
}

std::string local_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm); // ...+0100
    std::string s = buf;
    // %z gives the offset without a colon. 2025-01-31T08:15:00+0100 has 24 characters, and index
    // 22 lies between the offset's hours and minutes, which makes it +01:00. Text of another
    // length stays as it is.
    if (s.size() == 24) s.insert(22, ":");
    return s;
}

std::string number_text(double v) {
    char buf[400]; // the largest double to six places, whole
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.6f", v);
    // Trailing zeros come off, so 12.500000 ends as 12.5. The loop stops at the point at the
    // latest, which protects the zeros before it; a value too small for six places, printed as
    // 0.000000, ends as 0.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string lots_header(LotsForm form) {
    std::vector<std::string> columns = lot_columns;
    if (form != LotsForm::plain) columns.push_back(indicator_column);
    if (form == LotsForm::tickets) columns.insert(columns.end(), lot_ticket_columns.begin(), lot_ticket_columns.end());
    return csv_line(columns);
}

// lot_line chooses its columns by the record's values and knows no form. What the form has no
// column for is therefore reset here, or the line would have more fields than its header.
LotRecord in_form(LotRecord r, LotsForm form) {
    if (form != LotsForm::tickets) {
        r.ticket = 0;
        r.weigher.clear();
        r.draft_sources.clear();
    }
    if (form == LotsForm::plain) r.from_indicator = -1;
    return r;
}

std::string lot_line(const LotRecord &r) {
    std::string weights;
    // Weights of 1200 and 850.5 become 1200+850.5. With no weights the field is empty, which
    // parse_lot refuses.
    for (double w : r.scale_weights) weights += (weights.empty() ? "" : "+") + number_text(w);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", r.shrinkage_rate); // entered to one decimal
    std::string rate_text = rate;
    if (rate_text.ends_with(".0")) rate_text.resize(rate_text.size() - 2);
    std::vector<std::string> fields = {r.time,
                                       std::to_string(r.run),
                                       std::to_string(r.lot),
                                       number_text(r.head),
                                       number_text(r.calves),
                                       number_text(r.calf_weight),
                                       weights,
                                       number_text(r.weight_before_shrinkage),
                                       rate_text,
                                       r.shrinkage_taken ? "yes" : "no",
                                       std::to_string(r.weight),
                                       std::to_string(r.average)};
    // The ticket columns stand behind the indicator column, so a record with a ticket fills that
    // one even when from_indicator is -1, writing 0. Left out, it would shift the ticket one
    // column to the left.
    if (r.from_indicator >= 0 || r.ticket > 0) fields.push_back(std::to_string(std::max(r.from_indicator, 0)));
    if (r.ticket > 0) {
        fields.push_back(std::to_string(r.ticket));
        fields.push_back(r.weigher);
        fields.push_back(r.draft_sources);
    }
    fields.insert(fields.end(), r.more.begin(), r.more.end());
    return csv_line(fields);
}

bool split_csv(const std::string &line, std::vector<std::string> &fields) {
    // One field is there from the start, so an empty line gives one empty field and "a," gives
    // two.
    fields.assign(1, "");
    bool in_quotes = false, was_quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        // Inside quotes a comma is plain text, and a doubled quote stands for one, its second half
        // skipped by ++i.
        if (in_quotes) {
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else in_quotes = false;
        } else if (c == ',') {
            fields.emplace_back();
            was_quoted = false;
        } else if (c == '"') {
            if (!fields.back().empty() || was_quoted) return false; // a quote inside a plain field
            in_quotes = was_quoted = true;
        } else {
            // was_quoted outlives the closing quote up to the next comma, so "12"3 is refused and
            // not read as 123.
            if (was_quoted) return false; // text after the closing quote
            fields.back() += c;
        }
    }
    // A quote still open at the end fails the line, since a field cannot run on into the next one.
    return !in_quotes;
}

bool parse_lot(const std::vector<std::string> &f, LotRecord &r, std::string *why, LotsForm form) {
    // Comes to 12 fields for the plain form, 13 with the indicator and 16 with tickets. This is a
    // minimum: further fields are no error.
    const size_t needed = lot_columns.size() + (form == LotsForm::plain       ? 0
                                                : form == LotsForm::indicator ? 1
                                                                              : 1 + lot_ticket_columns.size());
    if (f.size() < needed) {
        *why = std::to_string(f.size()) + " fields where " + std::to_string(needed) + " are needed";
        return false;
    }
    r = LotRecord{};
    // Finds the column's name from its index and always returns false, so that a failed check can
    // return it directly.
    auto bad = [&](size_t column) {
        const std::string &name = column < lot_columns.size()       ? lot_columns[column]
                                  : column == lot_columns.size()    ? std::string(indicator_column)
                                                                    : lot_ticket_columns[column - lot_columns.size() - 1];
        *why = "column " + name + " holds \"" + f[column] + "\"";
        return false;
    };
    long run = 0, lot = 0, weight = 0, average = 0;
    if (!folder::is_local_time(f[0])) return bad(0);
    r.time = f[0];
    if (!parse_int(f[1], 1, 1000000000, run)) return bad(1);
    if (!parse_int(f[2], 1, 1000000000, lot)) return bad(2);
    r.run = int(run);
    r.lot = int(lot);
    if (!parse_number(f[3], r.head)) return bad(3);
    if (!parse_number(f[4], r.calves)) return bad(4);
    if (!parse_number(f[5], r.calf_weight)) return bad(5);
    // The bound is <= so that a trailing plus gets one more round, on an empty piece that
    // parse_number refuses. "1200+850" has pieces at 0 and 5, then `at` becomes 9, past the size
    // of 8, and the loop ends.
    for (size_t at = 0; at <= f[6].size();) {
        size_t plus = f[6].find('+', at);
        if (plus == std::string::npos) plus = f[6].size();
        double w = 0;
        if (!parse_number(f[6].substr(at, plus - at), w)) return bad(6);
        r.scale_weights.push_back(w);
        at = plus + 1;
    }
    if (!parse_number(f[7], r.weight_before_shrinkage)) return bad(7);
    if (!parse_number(f[8], r.shrinkage_rate)) return bad(8);
    if (f[9] != "yes" && f[9] != "no") return bad(9);
    r.shrinkage_taken = f[9] == "yes";
    if (!parse_int(f[10], 0, 99999, weight)) return bad(10);
    if (!parse_int(f[11], 0, 99999, average)) return bad(11);
    r.weight = int32_t(weight);
    r.average = int32_t(average);
    const size_t c = lot_columns.size();
    long from_indicator = 0, ticket = 0;
    if (form != LotsForm::plain) {
        if (!parse_int(f[c], 0, 1000000, from_indicator)) return bad(c);
        r.from_indicator = int(from_indicator);
    }
    if (form == LotsForm::tickets) {
        if (!parse_int(f[c + 1], 1, 1000000000, ticket)) return bad(c + 1);
        r.ticket = int(ticket);
        r.weigher = f[c + 2];
        // A letter for each scale weight, so each draft can be marked.
        const std::string &sources = f[c + 3];
        // The letters must also agree with the count in the indicator column: three weights with
        // "IKI" need a from_indicator of 2.
        if (sources.size() != r.scale_weights.size() ||
            sources.find_first_not_of("IK") != std::string::npos ||
            std::count(sources.begin(), sources.end(), 'I') != r.from_indicator)
            return bad(c + 3);
        r.draft_sources = sources;
    }
    // Kept in their order for lot_line to append, so columns this code does not know survive a
    // rewrite.
    r.more.assign(f.begin() + long(needed), f.end());
    return true;
}

bool read_records(const std::string &text, const std::function<bool(const std::vector<std::string> &)> &header,
                  const std::function<bool(const std::vector<std::string> &, size_t, std::string *)> &record,
                  Records &out) {
    out = Records{};
    folder::Lines lines;
    // One record a line: no field of ours holds a line end.
    const bool ours = folder::read_lines(
        text, folder::LineRule{},
        [&](std::string_view line, size_t number, std::string *wrong) {
            std::vector<std::string> fields;
            if (number == 1) {
                // The assignment's value is also the callback's result: false refuses the file at
                // its first line.
                if (!split_csv(std::string(line), fields)) return out.header = false;
                // A hash column counts only as the last one and is taken off before the header
                // callback runs, so the callback sees the same columns with a chain or without.
                out.chain.chained = fields.size() > 1 && fields.back() == hash_column;
                if (out.chain.chained) fields.pop_back();
                return out.header = header(fields);
            }
            Chain::Link link{number, std::string(line), ""};
            // The hash is parted from the line before the fields are split, so it never reaches
            // the record callback and cannot end up in a lot's `more`.
            if (out.chain.chained && !split_hash(link.text, link.text, link.hash)) *wrong = "it has no hash";
            else if (!split_csv(link.text, fields)) *wrong = "its quoting is broken";
            else if (record(fields, number, wrong)) wrong->clear();
            // A line found wrong gets its link too, so the chain has no gap where that line
            // stands.
            if (out.chain.chained) out.chain.links.push_back(std::move(link));
            return true;
        },
        lines);
    // A torn last line is no record of the chain: it goes, and is written
    // again whole where it is owed.
    if (lines.torn && !out.chain.links.empty() && out.chain.links.back().line == lines.count)
        out.chain.links.pop_back();
    out.bad = std::move(lines.bad);
    out.whole = lines.whole;
    // A cut inside the header is not reported as a torn record; the caller learns of it from
    // out.header.
    out.torn = lines.torn && out.header;
    out.torn_why = lines.torn_why;
    return ours;
}

bool parse_lots(const std::string &text, LotsFile &out, std::string *why) {
    out = LotsFile{};
    auto header = [&](const std::vector<std::string> &fields) {
        if (fields.size() < lot_columns.size() || !std::equal(lot_columns.begin(), lot_columns.end(), fields.begin()))
            return false;
        const size_t c = lot_columns.size();
        // The indicator counts only right behind the plain columns, and the tickets only right
        // behind the indicator. A header with ticket columns but no indicator is taken as plain,
        // and those fields go to `more`.
        out.indicator = fields.size() > c && fields[c] == indicator_column;
        out.tickets = out.indicator && fields.size() > c + lot_ticket_columns.size() &&
                      std::equal(lot_ticket_columns.begin(), lot_ticket_columns.end(), fields.begin() + long(c) + 1);
        out.form = out.tickets ? LotsForm::tickets : out.indicator ? LotsForm::indicator : LotsForm::plain;
        return true;
    };
    auto record = [&](const std::vector<std::string> &fields, size_t line_no, std::string *wrong) {
        LotRecord r;
        if (!parse_lot(fields, r, wrong, out.form)) return false;
        // Both vectors grow together, so lines[i] is the file line of records[i], which
        // ticket_number relies on.
        out.records.push_back(r);
        out.lines.push_back(line_no);
        return true;
    };
    Records lines;
    if (!read_records(text, header, record, lines)) {
        *why = "not a lots.csv (its first line is not the header)";
        return false;
    }
    // The callback does not refuse an empty text, so out.header is what tells that no header was
    // accepted.
    if (!lines.header) {
        *why = text.empty() ? "an empty file, not a lots.csv" : "not a lots.csv (its header is not whole)";
        return false;
    }
    keep_lines(lines, out);
    return true;
}

bool read_journal_file(const std::string &dir, const char *name,
                       const std::function<bool(const std::string &, std::string *)> &parse, std::string *why,
                       bool *missing) {
    if (missing) *missing = false;
    std::string text;
    if (!folder::read_file(dir + "/" + name, text, why)) {
        // A file that does not exist is a success here, unlike in read_keylog: `parse` is not
        // called, and only `missing` tells the caller. errno must be looked at before any other
        // call can change it.
        if (errno == ENOENT) {
            if (missing) *missing = true;
            return true;
        }
        *why = std::string(name) + ": " + *why;
        return false;
    }
    if (!parse(text, why)) {
        *why = std::string(name) + ": " + *why;
        return false;
    }
    return true;
}

int ticket_number(const LotsFile &f, size_t i) {
    return f.records[i].ticket > 0 ? f.records[i].ticket : int(f.lines[i] - 1);
}

int next_ticket(const LotsFile &f, int first) {
    // `first` matters only while there are no records and is returned as given, 0 included.
    if (f.records.empty()) return first;
    int next = 1;
    // Looks for the highest number and does not trust the last record to have it: 101, 103 and 102
    // give 104.
    for (size_t i = 0; i < f.records.size(); i++) next = std::max(next, ticket_number(f, i) + 1);
    return next;
}

} // namespace journal
