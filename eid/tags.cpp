// tags.cpp - tags.csv written and read, and the tags read bound to lots.
#include "eid/tags.h"

#include "folder/time.h"
#include "journal/csvlog.h"
#include "journal/lots.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace eid {

const std::vector<std::string> tag_columns = {"time", "run", "lot", "ticket", "tag", "kind", "reads", "twice"};

namespace {

// A whole number from 1 to 10^9, or (where `empty` is allowed) nothing: 0.
bool count_field(const std::string &s, bool empty, int *out) {
    if (s.empty()) {
        *out = 0;
        return empty;
    }
    if (s.size() > 10 || s[0] < '1' || s[0] > '9') return false;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v > 1000000000) return false;
    *out = int(v);
    return true;
}

bool parse_line(const std::vector<std::string> &f, TagLine &l, std::string *why) {
    if (f.size() < tag_columns.size()) {
        *why = std::to_string(f.size()) + " fields where " + std::to_string(tag_columns.size()) + " are needed";
        return false;
    }
    auto bad = [&](size_t column) {
        *why = "column " + tag_columns[column] + " holds \"" + f[column] + "\"";
        return false;
    };
    if (!folder::is_local_time(f[0])) return bad(0);
    l.time = f[0];
    if (!count_field(f[1], false, &l.run)) return bad(1);
    if (!count_field(f[2], true, &l.lot)) return bad(2);
    if (!count_field(f[3], true, &l.ticket) || (l.ticket && !l.lot)) return bad(3);
    if (!valid_number(f[4])) return bad(4);
    l.tag.number = f[4];
    if (!kind_from_name(f[5], &l.tag.kind) || l.tag.kind != kind_of(l.tag.number)) return bad(5);
    if (!count_field(f[6], false, &l.reads)) return bad(6);
    if (f[7] != "yes" && f[7] != "no") return bad(7);
    l.twice = f[7] == "yes";
    return true;
}

} // namespace

std::string tags_header() { return journal::csv_line(tag_columns); }

std::string tag_line(const TagLine &l) {
    return journal::csv_line({l.time, std::to_string(l.run), l.lot ? std::to_string(l.lot) : "",
                              l.ticket ? std::to_string(l.ticket) : "", l.tag.number, kind_name(l.tag.kind),
                              std::to_string(l.reads), l.twice ? "yes" : "no"});
}

bool parse_tags(const std::string &text, TagsFile &out, std::string *why) {
    return journal::parse_columns(text, tag_columns, "a", tags_name, parse_line, out, why);
}

bool read_tags(const std::string &dir, TagsFile &f, std::string *why, bool *missing) {
    f = TagsFile{};
    return journal::read_journal_file(
        dir, tags_name, [&](const std::string &text, std::string *wrong) { return parse_tags(text, f, wrong); }, why,
        missing);
}

std::map<int, std::vector<LotTag>> tags_by_ticket(const TagsFile &f) {
    // A tag's first time is that of its first line in its lot; its lot's
    // tags are the lines with the ticket, in the order they were written
    // (the order of their first reads), each tag once.
    std::map<std::pair<int, int>, std::map<std::string, std::string>> first;
    std::map<int, std::vector<LotTag>> out;
    std::map<std::pair<int, std::string>, size_t> at; // (ticket, tag): its place in out[ticket]
    for (const TagLine &l : f.records) {
        if (!l.lot) continue;
        const std::string &since = first[{l.run, l.lot}].emplace(l.tag.number, l.time).first->second;
        if (!l.ticket) continue;
        std::vector<LotTag> &tags = out[l.ticket];
        const auto [it, added] = at.emplace(std::make_pair(l.ticket, l.tag.number), tags.size());
        if (added) tags.push_back({l.tag, 0, since, l.time, false});
        LotTag &t = tags[it->second];
        t.reads = std::max(t.reads, l.reads);
        t.last = l.time;
        t.twice = t.twice || l.twice;
    }
    return out;
}

int count_kind(const std::vector<LotTag> &tags, Kind kind) {
    int n = 0;
    for (const LotTag &t : tags) n += t.tag.kind == kind;
    return n;
}

std::string tags_report(const std::vector<journal::LotRecord> &lots, const std::map<int, std::vector<LotTag>> &tags) {
    static const std::vector<LotTag> none;
    auto of = [&](const journal::LotRecord &r) -> const std::vector<LotTag> & {
        const auto it = tags.find(r.ticket);
        return it == tags.end() ? none : it->second;
    };
    auto lot_name = [](const journal::LotRecord &r) {
        return "ticket " + std::to_string(r.ticket) + ", run " + std::to_string(r.run) + " lot " + std::to_string(r.lot);
    };
    auto count = [](size_t n) { return std::to_string(n) + (n == 1 ? " tag" : " tags"); };
    std::string out = "\nEID tags by lot:\n", differ;
    size_t differing = 0;
    for (const journal::LotRecord &r : lots) {
        const std::vector<LotTag> &t = of(r);
        if (!t.empty()) {
            out += "  " + lot_name(r) + ", " + journal::number_text(r.head) + " head: " + count(t.size()) + "\n";
            for (const LotTag &x : t)
                out += "    " + x.tag.number.substr(0, 3) + " " + x.tag.number.substr(3) + "  " +
                       (x.tag.kind == Kind::official ? "official" : x.tag.kind == Kind::test ? "TEST TAG" : "not official") +
                       (x.twice ? ", also in another lot that day" : "") + "\n";
        }
        if (double(t.size()) != r.head) {
            differing++;
            differ += "  " + lot_name(r) + ": " + count(t.size()) + " for " + journal::number_text(r.head) + " head\n";
        }
    }
    out += "Lots whose tag count differs from their head: " + std::to_string(differing) + "\n" + differ;
    return out;
}

// ---- recording ----------------------------------------------------------------

namespace {

struct Recording {
    std::string dir;
    int dir_fd = -1;
    journal::CsvLog log;
    bool ready = false;                       // the file made, or its torn line cut off
    bool started = false;                     // a step heard: the lot in hand known
    // A run brought back: the lots of the file's last run as the file has
    // them, taken into hand as the catch-up reaches them.
    std::map<int, Lot> brought;
    int brought_run = 0;
    int run = 0, lot = 0;                     // the lot in hand: the run's next
    Lot hand;
    double head = 0;                          // its head, once the first weight is added (0: not yet)
    std::string day;                          // today's date, as the lines begin with it
    std::map<std::string, std::set<int>> today; // the tags of today's recorded lots, with their tickets
    std::string last_tag;
    bool variance = false;
};
Recording rec;

std::string date_of(const std::string &time) { return time.substr(0, 10); }

int64_t from_time(const std::string &time) { return int64_t(folder::time_of(time)); }
std::string to_time(int64_t seconds) { return journal::local_time(std::time_t(seconds)); }

// Once the journal has started (it has its id by then): tags.csv made,
// chained from the journal's id, or its torn last line cut off.
void make_ready() {
    if (rec.ready) return;
    std::string id, why;
    bool missing = false;
    if (!journal::read_journal_id(rec.dir, id, &missing, &why) || missing)
        journal::write_failed(rec.dir + "/" + tags_name, missing ? "the journal has no id" : why);
    rec.log.ready(rec.dir_fd, tags_header(), journal::chain_start(id, tags_name));
    rec.ready = true;
}

// The day of `time`: a new day forgets yesterday's tags.
void day_of(const std::string &time) {
    const std::string d = date_of(time);
    if (d != rec.day) {
        rec.day = d;
        rec.today.clear();
    }
}

// The lot of the run in hand: what the file held for it, if the run is brought back.
void take_in_hand(int run, int lot) {
    rec.run = run;
    rec.lot = lot;
    rec.head = 0;
    rec.hand = Lot{};
    if (run == rec.brought_run) {
        auto it = rec.brought.find(lot);
        if (it != rec.brought.end()) {
            rec.hand = std::move(it->second);
            rec.brought.erase(it);
        }
    }
}

// The lines of the tags in hand: bound to `ticket`, or of no lot (0).
void write_hand(int ticket) {
    std::vector<std::string> lines;
    for (const Seen &s : rec.hand.tags) {
        TagLine l{to_time(s.last), rec.run, ticket ? rec.lot : 0, ticket, s.tag, s.reads, false};
        if (ticket) {
            day_of(l.time);
            auto it = rec.today.find(s.tag.number);
            l.twice = it != rec.today.end() && !(it->second.size() == 1 && it->second.count(ticket));
        }
        lines.push_back(tag_line(l));
    }
    if (!lines.empty()) rec.log.append(lines); // one write, one flush
    if (ticket)
        for (const Seen &s : rec.hand.tags) rec.today[s.tag.number].insert(ticket);
}

} // namespace

bool record_open(const std::string &dir, bool resuming, std::string *error) {
    record_close();
    rec.dir = dir.empty() ? "." : dir;
    TagsFile f;
    std::string why;
    bool missing = true;
    if (!read_tags(rec.dir, f, &why, &missing)) {
        *error = rec.dir + "/" + why;
        return false;
    }
    const std::string path = rec.dir + "/" + tags_name;
    journal::CsvLog::Found found{missing, f.whole, f.torn, f.chain.chained, {}};
    if (f.chain.chained) {
        // A line changed after it was written is refused, never recorded onto.
        std::string id;
        bool no_id = false;
        if (!journal::read_journal_id(rec.dir, id, &no_id, &why) || no_id) {
            *error = no_id ? path + " is chained but " + rec.dir + "/" + journal::id_name +
                                 " is missing: its records cannot be checked; kestavo does not resume onto it"
                           : why;
            return false;
        }
        const journal::ChainCheck check = journal::check_chain(f.chain, id, tags_name);
        if (!check.holds()) {
            const journal::Break &b = check.breaks.front();
            *error = path + " line " + std::to_string(b.line) + ": changed after it was written (" + b.why +
                     "); kestavo does not resume onto it (kestavo-verify " + rec.dir + " says more)";
            return false;
        }
        found.head = check.head;
    }
    if (!rec.log.found(path, found, &why)) {
        *error = why;
        return false;
    }
    rec.dir_fd = ::open(rec.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rec.dir_fd < 0) {
        *error = "cannot read the journal folder " + rec.dir + ": " + std::strerror(errno);
        record_close();
        return false;
    }
    rec.day = date_of(journal::local_time(std::time(nullptr)));
    if (resuming && !f.records.empty()) rec.last_tag = f.records.back().tag.number;
    for (const TagLine &l : f.records) {
        if (l.ticket && date_of(l.time) == rec.day) rec.today[l.tag.number].insert(l.ticket);
        if (resuming) rec.brought_run = std::max(rec.brought_run, l.run);
    }
    if (resuming)
        for (const TagLine &l : f.records) {
            if (l.run != rec.brought_run || !l.lot) continue;
            Lot &lot = rec.brought[l.lot];
            const int64_t t = from_time(l.time);
            if (lot.add(l.tag, t) == Lot::Added::full) continue;
            // A line's reads are the tag's reads so far.
            for (Seen &s : lot.tags)
                if (s.tag.number == l.tag.number) s.reads = std::max(s.reads, l.reads);
        }
    return true;
}

void record_heard(const journal::Heard &h) {
    make_ready();
    if (!rec.started) {
        rec.started = true;
        take_in_hand(h.run, h.lots + 1);
    }
    switch (h.step) {
    case app::Step::run:
        if (h.run != rec.run) { // ALT-R: the lot in hand was never recorded
            write_hand(0);
            take_in_hand(h.run, 1);
        }
        break;
    case app::Step::weight: rec.head = h.figures.head; break;
    case app::Step::lot:
        // Before the record: a lot in lots.csv has its tags in tags.csv.
        if (h.ticket) {
            write_hand(h.ticket);
            if (!h.catching_up && double(rec.hand.tags.size()) != h.figures.head) rec.variance = true;
        }
        take_in_hand(h.run, h.lots + 1);
        break;
    }
}

void record_read(const Tag &tag, int64_t) {
    make_ready();
    const int64_t now = int64_t(std::time(nullptr));
    rec.last_tag = tag.number;
    if (rec.hand.add(tag, now) != Lot::Added::first) return;
    rec.log.append(tag_line({to_time(now), rec.run, rec.lot, 0, tag, 1, false}));
}

std::string record_status() {
    std::string s = "TAGS " + std::to_string(rec.hand.tags.size());
    if (rec.head > 0) s += " / HEAD " + std::to_string(int(rec.head));
    if (!rec.last_tag.empty()) s += "  LAST " + rec.last_tag.substr(0, 3) + " " + rec.last_tag.substr(3);
    if (away()) s += "  READER AWAY";
    return s;
}

bool record_variance() {
    const bool v = rec.variance;
    rec.variance = false;
    return v;
}

void record_close() {
    rec.log.close();
    if (rec.dir_fd >= 0) ::close(rec.dir_fd);
    rec = Recording{};
}

} // namespace eid
