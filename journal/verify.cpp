// verify.cpp - a journal's records checked.
#include "journal/verify.h"

#include "journal/events.h"
#include "journal/keylog.h"
#include "journal/rerun.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <algorithm>
#include <map>

namespace journal {

// Broken is shown as "changed", the one state whose text differs from its enumerator. The empty
// string after the switch is reached only by a value outside the enumerators.
const char *state_name(FileCheck::State s) {
    switch (s) {
    case FileCheck::State::missing: return "missing";
    case FileCheck::State::unchained: return "unchained";
    case FileCheck::State::holds: return "holds";
    case FileCheck::State::broken: return "changed";
    case FileCheck::State::unreadable: return "unreadable";
    }
    return "";
}

// A missing or an unchained file passes, so true does not mean that every chain was checked.
bool JournalCheck::holds() const {
    return std::none_of(files.begin(), files.end(), [](const FileCheck &f) {
        return f.state == FileCheck::State::broken || f.state == FileCheck::State::unreadable;
    });
}

bool JournalCheck::readable() const {
    return std::none_of(files.begin(), files.end(),
                        [](const FileCheck &f) { return f.state == FileCheck::State::unreadable; });
}

// A name without an entry, as tags.csv where there is none, gives one shared default whose state
// is missing. The reference points into `files` otherwise, and lasts only as long as that vector
// is left alone.
const FileCheck &JournalCheck::file(const std::string &name) const {
    for (const FileCheck &f : files)
        if (f.name == name) return f;
    static const FileCheck none;
    return none;
}

namespace {

void broke(FileCheck &f, size_t line, std::string ticket, std::string why, std::string text) {
    f.state = FileCheck::State::broken;
    f.faults.push_back({line, std::move(ticket), std::move(why), std::move(text)});
    if (line && (f.first_untrusted == 0 || line < f.first_untrusted)) f.first_untrusted = line;
}

// One file's chain; `ticket` names a line's ticket.
void check_file(FileCheck &f, const std::string &id, const Chain &chain, size_t records,
                const std::function<std::string(size_t)> &ticket, std::vector<Hash> *hashes = nullptr) {
    f.records = records;
    if (!chain.chained) {
        f.state = FileCheck::State::unchained;
        return;
    }
    f.state = FileCheck::State::holds;
    // The chain's start depends on the id, so without one no link can be checked. A single fault
    // on the first link's line makes the file untrusted from there, and `hashes` stays as it was.
    if (id.empty()) {
        broke(f, chain.links.empty() ? 0 : chain.links.front().line, "",
              std::string(id_name) + " is missing: the chain cannot be checked", "");
        return;
    }
    const ChainCheck check = check_chain(chain, id, f.name);
    if (hashes) *hashes = check.hashes;
    // Finds a break's link by its line, to quote the text in the fault; each break has to name a
    // link's line, as the pointer found is followed at once.
    std::map<size_t, const Chain::Link *> by_line;
    for (const Chain::Link &l : chain.links) by_line[l.line] = &l;
    for (const Break &b : check.breaks) broke(f, b.line, ticket ? ticket(b.line) : "", b.why, by_line[b.line]->text);
}

} // namespace

JournalCheck check_journal(const std::string &dir) {
    JournalCheck c;
    for (const char *name : {lots_name, zero_name, tickets_name, events_name}) {
        c.files.emplace_back();
        c.files.back().name = name;
    }
    // Taken only once all four entries stand, since adding to the vector may move them. The
    // tags.csv entry added near the end may do so too, so these references must not be used after
    // it.
    FileCheck &lots = c.files[0], &zero = c.files[1], &tickets = c.files[2], &events = c.files[3];
    bool no_id = false;
    std::string why;
    // A failure here leaves all four files unreadable for the same reason, and none of them is
    // opened.
    if (!read_journal_id(dir, c.id, &no_id, &why)) {
        for (FileCheck &f : c.files) f.state = FileCheck::State::unreadable, f.why = why;
        return c;
    }
    bool missing = false;
    // Copies the shared `why`, so it has to be called before the next read can overwrite it.
    auto unreadable = [&](FileCheck &f) {
        f.state = FileCheck::State::unreadable;
        f.why = why;
    };
    // `lines` runs parallel to `records`. It looks in c.lots when called, so it serves only after
    // lots.csv is parsed; a line without a record gives an empty ticket.
    auto lot_ticket = [&](size_t line) {
        for (size_t i = 0; i < c.lots.records.size(); i++)
            if (c.lots.lines[i] == line) return std::to_string(ticket_number(c.lots, i));
        return std::string();
    };
    if (!read_journal_file(
            dir, lots_name, [&](const std::string &text, std::string *wrong) { return parse_lots(text, c.lots, wrong); },
            &why, &missing))
        unreadable(lots);
    else if (!missing)
        check_file(lots, c.id, c.lots.chain, c.lots.chain.chained ? c.lots.chain.links.size() : c.lots.records.size(),
                   lot_ticket, &c.lot_hashes);
    ZeroFile z;
    if (!read_zero(dir, z, &why, &missing)) unreadable(zero);
    else if (!missing) check_file(zero, c.id, z.chain, z.records.size() + z.bad.size(), {});
    TicketsFile t;
    // read_tickets takes an absent file for an empty log and has no missing flag. No whole line
    // therefore leaves the state at missing, also where the header itself was cut short.
    if (!read_tickets(dir, t, &why)) unreadable(tickets);
    else if (t.whole > 0) {
        auto ticket = [&](size_t line) {
            for (size_t i = 0; i < t.events.size(); i++)
                if (t.lines[i] == line) return std::to_string(t.events[i].ticket);
            return std::string();
        };
        check_file(tickets, c.id, t.chain, t.events.size() + t.bad.size(), ticket);
    }
    EventsFile e;
    if (!read_events(dir, e, &why, &missing)) unreadable(events);
    else if (!missing) check_file(events, c.id, e.chain, e.records.size() + e.bad.size(), {});
    else if (c.lots.chain.chained && !c.lots.chain.links.empty())
        broke(events, 0, "", "it is missing, though lots.csv was written since it exists", "");

    // lots.csv holds what it held at the last start.
    if (lots.state == FileCheck::State::holds && events.state == FileCheck::State::holds) {
        // Goes back from the newest event to the last one with a lots_head, and compares that one
        // alone. If it counted 5 lots, 4 links mean records are gone, while 6 are fine as long as
        // the fifth still has the hash noted then.
        for (auto it = e.records.rbegin(); it != e.records.rend(); ++it) {
            if (it->lots_head.empty()) continue;
            const std::string when = "at the start of " + it->time + " (events.log event " + std::to_string(it->serial) + ")";
            if (size_t(it->lots) > c.lots.chain.links.size())
                broke(lots, 0, "",
                      "it holds " + std::to_string(c.lots.chain.links.size()) + " records, " + std::to_string(it->lots) +
                          " " + when + ": records removed or an older copy put back",
                      "");
            else if (const Chain::Link &l = c.lots.chain.links[size_t(it->lots) - 1]; l.hash != it->lots_head)
                broke(lots, l.line, lot_ticket(l.line), "it is not the record it held " + when, l.text);
            break;
        }
    }
    // The lots the key log shows were written (keys were taken after them).
    KeyLog log;
    // Skipped once a check above has broken lots.csv; a key log that cannot be read or replayed
    // adds no fault.
    if (lots.state == FileCheck::State::holds && read_keylog(dir + "/" + keylog_name, log, &why, &missing) &&
        pc::shows(log.adapter, log.mode)) {
        host::Headless h;
        const Rerun r = rerun(log, h);
        for (size_t i = 0; i < r.lots.size(); i++) {
            // Matched by run and lot number alone; the weights are not compared.
            const bool held = std::any_of(c.lots.records.begin(), c.lots.records.end(), [&](const LotRecord &x) {
                return x.run == r.lots[i].run && x.lot == r.lots[i].lot;
            });
            // With 50 keys logged, a lot finished at key 50 is let go, as no later key shows that
            // its record was written; one finished at key 49 must be there.
            if (!held && r.taken[i] < log.keys.size())
                broke(lots, 0, "",
                      "lot " + std::to_string(r.lots[i].lot) + " of run " + std::to_string(r.lots[i].run) +
                          " is missing, which the key log shows was written: removed after it was written",
                      "");
        }
    }
    // tags.csv, where kestavo --eid keeps the tags read: its chain as the
    // others', its fields left to the programs that read its tags.
    Records tags;
    if (!read_journal_file(
            dir, tags_file,
            [&](const std::string &text, std::string *wrong) {
                // The header is known by its first column alone, and every row is accepted as it
                // stands, so only the chain judges the rows.
                const bool ours = read_records(
                    text, [](const std::vector<std::string> &f) { return !f.empty() && f.front() == "time"; },
                    [](const std::vector<std::string> &, size_t, std::string *) { return true; }, tags);
                if (!ours || !tags.header) *wrong = "not a tags.csv (its first line is not the header)";
                return ours && tags.header;
            },
            &why, &missing)) {
        // An entry is added only here and below, so a journal without tags.csv has four entries
        // and not a fifth marked missing.
        c.files.emplace_back().name = tags_file;
        unreadable(c.files.back());
    } else if (!missing) {
        c.files.emplace_back().name = tags_file;
        check_file(c.files.back(), c.id, tags.chain, tags.chain.links.size(), {});
    }
    return c;
}

bool record_hash(const JournalCheck &c, size_t line, Hash &h) {
    const std::vector<Chain::Link> &links = c.lots.chain.links;
    // The hashes run parallel to the links, but are empty when the chain was not checked; the
    // second bound covers that, and `h` is then left untouched.
    for (size_t i = 0; i < links.size() && i < c.lot_hashes.size(); i++)
        if (links[i].line == line) {
            h = c.lot_hashes[i];
            return true;
        }
    return false;
}

} // namespace journal
