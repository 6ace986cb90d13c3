// run.cpp - following the journal, printing what tickets.log owes, and the
// void and reprint commands.
#include "ticket/run.h"

#include "cli/cli.h"
#include "cli/status.h"
#include "cli/text.h"
#include "folder/file.h"
#include "folder/follow.h"
#include "folder/time.h"
#include "journal/chain.h"
#include "journal/events.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "ticket/escpos.h"
#include "ticket/layout.h"
#ifdef KESTAVO_CAIRO
#include "ticket/pdf.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace ticket::run {

namespace {

// The bytes of tickets.log's two record locks: far past any end it will
// have, so that they lock no line.
constexpr off_t follow_byte = off_t(1) << 60, print_byte = follow_byte + 1;
constexpr int retry_ms = 1000; // a printer away is tried again this often

struct State {
    Setup setup;
    int log_fd = -1;
    int stop_fd = -1;        // the signals that end the follower (-1 for a command: they end it as they come)
    std::vector<Lot> lots;
    journal::TicketsFile log;
    bool log_failed = false; // a tickets.log append failed: the program ends
    std::string away;        // why the printer is away; empty when it is not
    std::string complaint;   // the last fault of the journal's files said, said once
    bool no_weigher = false; // the last original printed had no weigher, and it was said
    long long log_held = 0;  // the bytes of tickets.log last read (a follower's own check that it only grows)
    int ended = -1;          // the status a round found the follower must end with; -1: none
    bool log_missing = false; // there was no tickets.log when the follower started
    std::string unit_fault;   // the indicator's unit (zero.csv) not the site file's: nothing is printed
    std::string zero_fault;  // zero.csv's, said once: it holds no ticket up
    std::string journal_id;  // journal.id's, for tickets.log's chain (empty: none yet)
    std::string chain_fault; // where lots.csv's chain breaks, said once
    std::string tags_fault;  // tags.csv's, said once: it holds no ticket up either
};
State state;

void say(const std::string &message) { cli::say(message); }

bool record_lock(off_t at, bool wait) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    while (::fcntl(state.log_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l) != 0)
        if (!wait || errno != EINTR) return false;
    return true;
}

bool lock_held(off_t at) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    return ::fcntl(state.log_fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

std::string id(long number) { return site::ticket_id(state.setup.site, number); }

// A text of the journal's files as a ticket may show it: one written before
// texts were checked where they enter, and not fit to print, is shown as
// unreadable rather than printed as whatever the printer makes of it.
std::string printable(const std::string &text) {
    return text.empty() || cli::text_fault(text, 4096).empty() ? text : "(unreadable)";
}

// The time of the last zero check at or before `weighed`; empty for none.
std::string last_zero_check(const journal::ZeroFile &zero, const std::string &weighed) {
    const long long at = folder::time_of(weighed);
    std::string last;
    long long last_at = -1;
    for (const journal::ZeroRecord &z : zero.records) {
        const long long t = folder::time_of(z.time);
        if (t >= 0 && t <= at && t >= last_at) {
            last = z.time;
            last_at = t;
        }
    }
    return last;
}

// lots.csv and tickets.log read again. False with `why` when either is not
// what it should be (a missing lots.csv is a journal with no lot yet).
bool read_journal(std::string *why) {
    state.lots.clear();
    std::string text;
    const std::string path = state.setup.dir + "/" + journal::lots_name;
    if (folder::read_file(path, text, why)) { // a FIFO in its place cannot hold us
        journal::LotsFile f;
        if (!journal::parse_lots(text, f, why)) {
            *why = path + ": " + *why;
            return false;
        }
        // A zero.csv that cannot be read leaves the tickets saying "none"
        // rather than holding them up.
        journal::ZeroFile zero;
        std::string zero_why;
        if (!journal::read_zero(state.setup.dir, zero, &zero_why)) zero = journal::ZeroFile{};
        else zero_why.clear();
        if (zero_why != state.zero_fault && !zero_why.empty()) say(state.setup.dir + "/" + zero_why);
        state.zero_fault = zero_why;
        // The scale's own word on its unit: a weight is never printed in
        // another unit than it was weighed in.
        state.unit_fault.clear();
        for (const journal::ZeroRecord &z : zero.records)
            if (!z.unit.empty() && z.unit != state.setup.site.unit) {
                state.unit_fault = state.setup.dir + "/" + journal::zero_name + ": the scale's zero check " +
                                   std::to_string(z.serial) + " was read in " + z.unit +
                                   ", but the site file's unit is " + state.setup.site.unit +
                                   ": its tickets would print the weights in a unit they were not weighed in";
                break;
            }
        // A record whose chain does not hold was changed after it was
        // written: neither it nor any after it is printed.
        size_t trusted = f.records.size();
        std::vector<journal::Hash> hashes;
        journal::EventsFile events;
        if (f.chain.chained) {
            bool no_id = false;
            std::string id_why, chain_why;
            if (!journal::read_journal_id(state.setup.dir, state.journal_id, &no_id, &id_why) || no_id) {
                trusted = 0;
                chain_why = no_id ? state.setup.dir + "/" + journal::id_name + " is missing" : id_why;
            } else {
                const journal::ChainCheck check = journal::check_chain(f.chain, state.journal_id, journal::lots_name);
                hashes = check.hashes;
                if (!check.holds()) {
                    const size_t line = check.breaks.front().line;
                    trusted = size_t(std::lower_bound(f.lines.begin(), f.lines.end(), line) - f.lines.begin());
                    chain_why = path + " line " + std::to_string(line) + ": " + check.breaks.front().why;
                }
            }
            if (!chain_why.empty()) chain_why += "; no ticket is printed from it or the records after it "
                                                 "(kestavo-verify " + state.setup.dir + " says more)";
            if (chain_why != state.chain_fault && !chain_why.empty()) say(chain_why);
            state.chain_fault = chain_why;
            std::string events_why;
            if (!journal::read_events(state.setup.dir, events, &events_why)) events = journal::EventsFile{};
        }
        // The EID tags of each lot, where kestavo --eid keeps them: written
        // before the lot's record, so here with it. One that cannot be read
        // leaves the tickets without their tags rather than holding them up.
        eid::TagsFile tags;
        std::string tags_why;
        bool no_tags = true;
        if (!eid::read_tags(state.setup.dir, tags, &tags_why, &no_tags)) tags = eid::TagsFile{};
        else tags_why.clear();
        if (tags_why != state.tags_fault && !tags_why.empty()) say(state.setup.dir + "/" + tags_why);
        state.tags_fault = tags_why;
        const bool tagged = !no_tags && tags_why.empty();
        std::map<int, std::vector<eid::LotTag>> by_ticket = eid::tags_by_ticket(tags);
        for (size_t i = 0; i < trusted; i++) {
            Lot lot;
            lot.number = journal::ticket_number(f, i);
            lot.record = f.records[i];
            lot.weigher = printable(lot.record.weigher);
            lot.draft_sources = lot.record.draft_sources;
            lot.zero_check = last_zero_check(zero, lot.record.time);
            // Its hash by its place in the chain (a record per line while the chain holds).
            if (i < hashes.size()) {
                lot.record_id = journal::short_id(hashes[i]);
                lot.events = journal::events_before(events, long(i) + 1);
            }
            lot.tagged = tagged;
            if (tagged) lot.tags = by_ticket[int(lot.number)];
            state.lots.push_back(lot);
        }
    } else if (errno != ENOENT) {
        *why = path + ": " + *why;
        return false;
    }
    if (journal::read_tickets(state.setup.dir, state.log, why)) return true;
    *why = state.setup.dir + "/" + *why;
    return false;
}

const Lot *lot_of(long number) {
    for (const Lot &lot : state.lots)
        if (lot.number == number) return &lot;
    return nullptr;
}

bool append(const std::string &event, long number, const std::string &detail, const std::string &job = "") {
    journal::TicketEvent e;
    e.event = event;
    e.ticket = number;
    e.detail = detail;
    e.job = job;
    std::string why;
    bool no_id = false;
    if (state.journal_id.empty()) journal::read_journal_id(state.setup.dir, state.journal_id, &no_id, &why);
    if (journal::append_ticket_event(state.log_fd, e, &why, state.journal_id)) return true;
    say(why);
    state.log_failed = true;
    return false;
}

// One print owed, handed to the printer and written down.
Outcome print(const Lot &lot, const journal::PendingPrint &p, std::string *why) {
    Print what;
    what.kind = p.kind == "void" ? Print::void_slip : p.kind == "reprint" ? Print::reprint : Print::original;
    what.marked = p.again || what.kind == Print::reprint;
    what.reason = printable(p.reason);
    what.voided_at = p.asked;
    const Setup &set = state.setup;
    // A receipt printer's paper is 80 mm whatever the site file says.
    const site::Paper paper = set.target.takes_pdf() ? set.site.paper : site::Paper::mm80;
    const journal::TicketState voids = journal::ticket_state(state.log, lot.number);
    what.voided = voids.voids_asked > 0;
    what.void_reason = printable(voids.void_reason);
    // On A4 and letter a long lot flows onto further pages; a receipt's
    // paper is as long as its ticket.
    std::vector<std::vector<Line>> copies;
    for (int c = 1; c <= set.copies; c++) {
        std::vector<Line> lines = layout(set.site, lot, what, c, set.copies, columns_for(paper));
#ifdef KESTAVO_CAIRO
        if (paper != site::Paper::mm80) {
            for (auto &page : pages(lines, id(lot.number), pdf::rows_on(paper), columns_for(paper)))
                copies.push_back(std::move(page));
            continue;
        }
#endif
        copies.push_back(std::move(lines));
    }

    Handover h;
    const std::string ticket = id(lot.number);
    h.title = ticket + (what.kind == Print::void_slip ? " void" : what.marked ? " reprint" : "");
    if (set.target.takes_pdf()) {
#ifdef KESTAVO_CAIRO
        if (!pdf::render(copies, paper, h.bytes, why)) return Outcome::failed;
#endif
    } else {
        h.bytes = escpos::encode(copies);
    }
    // R2-000123.pdf; a reprint R2-000123-reprint-1.pdf (and an original
    // going again after a stop, its first name being taken); a void slip
    // R2-000123-void.pdf.
    h.name = what.kind == Print::void_slip ? ticket + "-void" : what.kind == Print::original ? ticket : "";
    h.numbered = what.kind == Print::void_slip ? ticket + "-void" : ticket + "-reprint";

    std::string job;
    const Outcome o =
        hand_over(set.target, h, [&] { return append("sending", lot.number, p.kind); }, state.stop_fd, job, why);
    if (state.log_failed) return Outcome::failed;
    if (o == Outcome::taken && !append("printed", lot.number, p.kind, job)) return Outcome::failed;
    // Nothing reached the printer: the next paper is still the first.
    if (o == Outcome::not_sent && !append("unsent", lot.number, p.kind, *why)) return Outcome::failed;
    return o;
}

std::string printed_text(const journal::PendingPrint &p, long number) {
    return id(number) + (p.kind == "void" ? " void slip" : p.kind == "reprint" || p.again ? " reprint" : "") +
           " printed";
}

// What tickets.log has lost, said for the operator with the way on; empty
// when it says what was printed of every ticket (or there is none yet).
std::string lost_record() {
    if (state.lots.empty()) return "";
    const std::string log = state.setup.dir + "/" + journal::tickets_name;
    const std::string tickets =
        "lots.csv holds tickets " + id(state.lots.front().number) + " to " + id(state.lots.back().number);
    std::string lost;
    struct stat st {};
    if (!state.log.events.empty() || !state.log.bad.empty()) {
        // A PDF of a ticket whose original the log owes as never sent:
        // lines of it are gone.
        if (state.setup.target.kind == Target::pdf) {
            std::vector<long> numbers;
            for (const Lot &lot : state.lots) numbers.push_back(lot.number);
            for (const journal::PendingPrint &p : journal::pending_prints(state.log, numbers)) {
                const std::string pdf = state.setup.target.where + "/" + id(p.ticket) + ".pdf";
                if (p.kind == "original" && !p.again && ::stat(pdf.c_str(), &st) == 0) {
                    lost = log + " says nothing of " + id(p.ticket) + ", though " + pdf + " is there";
                    break;
                }
            }
        }
    } else if (state.log_missing || ::stat(log.c_str(), &st) != 0) {
        lost = log + " is missing, but " + tickets;
    } else {
        lost = log + (st.st_size == 0 ? " is empty" : " holds no event") + ", but " + tickets;
    }
    return lost;
}

std::string way_on() {
    return "what was printed is not known, and printing again could make second originals. Check the paper, then "
           "start kestavo-ticket with --from-ticket N, N the first ticket not on paper";
}

// A follower's tickets.log still the one it holds open, and no shorter than
// it was read; else why not.
std::string log_changed() {
    const std::string log = state.setup.dir + "/" + journal::tickets_name;
    struct stat by_name {}, ours {};
    if (::fstat(state.log_fd, &ours) != 0) return "";
    if (::stat(log.c_str(), &by_name) != 0) return log + " was removed";
    if (by_name.st_dev != ours.st_dev || by_name.st_ino != ours.st_ino) return log + " was replaced by another file";
    if (ours.st_size < state.log_held)
        return log + " was cut short (to " + std::to_string(ours.st_size) + " bytes from " +
               std::to_string(state.log_held) + ")";
    return "";
}

// A follower's tickets.log gone, replaced or cut short: said, and the
// follower to end. True when it is so.
bool log_lost() {
    const std::string changed = log_changed();
    if (changed.empty()) return false;
    say(changed + ": printing stops; " + way_on());
    state.ended = exit_status::refused;
    return true;
}

// Print what is owed, in order, until the printer is away or fails.
// False when the program must end (tickets.log cannot be written).
bool catch_up(bool *waiting) {
    *waiting = false;
    for (;;) {
        pollfd stop{state.stop_fd, POLLIN, 0};
        if (state.stop_fd >= 0 && ::poll(&stop, 1, 0) == 1) return true; // a signal: the loop ends the program

        std::string why;
        if (!read_journal(&why)) {
            if (why != state.complaint) say(why);
            state.complaint = why;
            *waiting = true; // read again later: a file put right is read at the next look
            return true;
        }
        state.complaint.clear();
        if (log_lost()) return true;
        if (!state.unit_fault.empty()) {
            say(state.unit_fault + "; printing stops");
            state.ended = exit_status::refused;
            return true;
        }
        state.log_held = (long long)state.log.whole;
        std::vector<long> numbers;
        for (const Lot &lot : state.lots) numbers.push_back(lot.number);
        const auto owed = journal::pending_prints(state.log, numbers);
        const journal::PendingPrint *next = nullptr;
        for (const auto &p : owed)
            if (lot_of(p.ticket)) {
                next = &p;
                break;
            }
        if (!next) return true;
        const Outcome o = print(*lot_of(next->ticket), *next, &why);
        if (state.log_failed) return log_lost(); // removed meanwhile: that, not the write, is the fault
        if (o == Outcome::taken) {
            if (!state.away.empty()) say("the printer is back");
            state.away.clear();
            say(printed_text(*next, next->ticket));
            const std::string &weigher = lot_of(next->ticket)->weigher;
            if (next->kind == "original" && weigher.empty() != state.no_weigher) {
                state.no_weigher = weigher.empty();
                if (state.no_weigher)
                    say(id(next->ticket) + " carries no weigher, nor will the tickets after it: kestavo was started "
                                           "without --weigher");
            }
            continue;
        }
        if (why != state.away)
            say((o == Outcome::away ? "printer away: " : o == Outcome::not_sent ? "nothing printed: " : "print failed: ") +
                why + "; " + std::to_string(owed.size()) + " waiting");
        state.away = why;
        *waiting = true;
        return true;
    }
}

bool open_log() {
    std::string why;
    state.log_fd = journal::open_tickets(state.setup.dir, &why);
    if (state.log_fd < 0) say(why);
    return state.log_fd >= 0;
}

} // namespace

// --from-ticket names a ticket of lots.csv, or the next to come; else said.
bool from_ticket_known() {
    const long from = state.setup.from_ticket, last = state.lots.empty() ? 0 : state.lots.back().number;
    if (from <= last + 1) return true;
    say("--from-ticket " + std::to_string(from) + ": lots.csv holds no ticket " + id(from) +
        (last ? " (the last is " + id(last) + ")" : ""));
    return false;
}

// At the start: refused (said) when tickets.log has lost what it held,
// unless --from-ticket says where to go on, which is then recorded; a new
// journal's tickets.log begun with its `from` line. Needs the log open.
int check_record() {
    std::string why;
    if (!read_journal(&why)) return exit_status::ok; // said and waited for by the follower
    const std::string lost = lost_record();
    const long from = state.setup.from_ticket;
    if (from) {
        if (!from_ticket_known()) return exit_status::refused;
        if (!append("from", from, lost.empty() ? "asked" : "asked: " + lost)) return exit_status::journal_write;
        say("printing from " + id(from) + " on, as asked" + (lost.empty() ? "" : " (" + lost + ")"));
        return exit_status::ok;
    }
    if (!lost.empty()) {
        say(lost + ": " + way_on());
        return exit_status::refused;
    }
    if (state.lots.empty() && state.log.events.empty() && state.log.bad.empty() &&
        !append("from", 1, "a new journal"))
        return exit_status::journal_write;
    return exit_status::ok;
}

int follow(const Setup &setup) {
    state = State{};
    state.setup = setup;
    // Told before the log is made: a missing log is refused as it is.
    struct stat st {};
    state.log_missing = ::lstat((setup.dir + "/" + journal::tickets_name).c_str(), &st) != 0 && errno == ENOENT;
    std::string why;
    folder::Follow f;
    f.dir = setup.dir;
    f.stop_fd = folder::stop_signals(&why); // before anything is said, so that a signal ends it as it should
    state.stop_fd = f.stop_fd;              // a print's waits end at a signal too
    if (f.stop_fd < 0) {
        say(why);
        return exit_status::refused;
    }
    if (read_journal(&why)) {
        if (state.log_missing && !setup.from_ticket && !lost_record().empty()) {
            say(lost_record() + ": " + way_on());
            return exit_status::refused;
        }
        if (!from_ticket_known()) return exit_status::refused;
        if (!state.unit_fault.empty()) {
            say(state.unit_fault);
            return exit_status::refused;
        }
    }
    if (!open_log()) return exit_status::refused;
    if (!record_lock(follow_byte, false)) {
        say("another kestavo-ticket follows " + setup.dir);
        return exit_status::refused;
    }
    f.say = say;
    // Woken by the files it prints from alone (never by keys.log), each
    // read whole again at a change.
    for (const char *name : {journal::lots_name, journal::zero_name, journal::tickets_name})
        f.files.push_back({name, [](const folder::News &) {}, false});
    // While the printer is away or failing, the next try waits its time
    // whatever changes meanwhile: a printer that takes connections and
    // drops them would otherwise be tried again at once, by the very
    // `sending` line each try writes.
    using clock = std::chrono::steady_clock;
    bool waiting = false;
    clock::time_point retry_at{};
    f.round = [&] {
        if (waiting && clock::now() < retry_at) return folder::go_on;
        if (!catch_up(&waiting)) return exit_status::journal_write;
        if (state.ended >= 0) return state.ended;
        retry_at = clock::now() + std::chrono::milliseconds(retry_ms);
        return folder::go_on;
    };
    f.wait_ms = [&] {
        if (!waiting) return -1;
        return int(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(retry_at - clock::now()).count()));
    };
    // A void or reprint command printing now finishes first.
    record_lock(print_byte, true);
    if (const int status = check_record(); status != exit_status::ok) return status;
    remove_leftovers(setup.target, setup.site.scale, say);
    say("following " + setup.dir);
    return folder::follow(f);
}

int command(const Setup &setup, long number, bool void_it, const std::string &reason) {
    state = State{};
    state.setup = setup;
    std::string why;
    if (!read_journal(&why)) {
        say(why);
        return exit_status::refused;
    }
    if (!lot_of(number)) {
        say("no ticket " + id(number) + " in " + setup.dir + "/" + journal::lots_name);
        return exit_status::refused;
    }
    if (!state.unit_fault.empty()) {
        say(state.unit_fault);
        return exit_status::refused;
    }
    if (void_it && journal::ticket_state(state.log, number).voids_asked) {
        say(id(number) + " is void already");
        return exit_status::refused;
    }
    // It would print what is owed first: not from a log that lost what it held.
    if (const std::string lost = lost_record(); !lost.empty()) {
        say(lost + ": " + way_on() + " (kestavo-ticket " + setup.dir + " ... --from-ticket N)");
        return exit_status::refused;
    }
    if (!open_log()) return exit_status::refused;
    const char *kind = void_it ? "void" : "reprint";
    // On disk before anything prints.
    if (!append(kind, number, void_it ? reason : "")) return exit_status::journal_write;
    if (!record_lock(print_byte, false)) {
        if (lock_held(follow_byte)) {
            say(std::string("the ") + kind + " of " + id(number) + " is recorded; the kestavo-ticket following " +
                setup.dir + " prints it");
            return exit_status::ok;
        }
        record_lock(print_byte, true); // another command printing: after it
    }
    // What is owed before it goes first, so that the tickets stay in order
    // and a reprint never comes out before its original.
    for (;;) {
        if (!read_journal(&why)) {
            say(why);
            return exit_status::refused;
        }
        std::vector<long> numbers;
        for (const Lot &lot : state.lots) numbers.push_back(lot.number);
        const auto owed = journal::pending_prints(state.log, numbers);
        const journal::PendingPrint *next = nullptr;
        bool ours_owed = false;
        for (const auto &p : owed) {
            if (!lot_of(p.ticket)) continue;
            if (!next) next = &p;
            ours_owed = ours_owed || (p.ticket == number && p.kind == kind);
        }
        if (!ours_owed) return exit_status::ok; // printed (by another meanwhile)
        const Outcome o = print(*lot_of(next->ticket), *next, &why);
        if (state.log_failed) return exit_status::journal_write;
        if (o != Outcome::taken) {
            say(std::string(o == Outcome::away       ? "printer away: "
                            : o == Outcome::not_sent ? "nothing printed: "
                                                     : "print failed: ") +
                why + "; the " + kind +
                " of " + id(number) + " is recorded and waits for kestavo-ticket to follow " + setup.dir);
            return exit_status::failed;
        }
        say(printed_text(*next, next->ticket));
    }
}

} // namespace ticket::run
