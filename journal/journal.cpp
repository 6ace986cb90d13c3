// journal.cpp - recording keys and lots, and catching up on a start.
#include "journal/journal.h"

#include "app/app.h"
#include "cli/status.h"
#include "folder/file.h"
#include "folder/time.h"
#include "journal/chain.h"
#include "journal/csvlog.h"
#include "journal/events.h"
#include "journal/files.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/tally.h"
#include "journal/zero.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

namespace journal {

namespace {

// The host plugged in in front of the terminal's: the catch-up, then the
// recording of every key taken.
class Recorder final : public pc::Host {
public:
    void wait_key() override;
    void poll() override;
    void sleep(unsigned seconds) override;
    [[noreturn]] void exit(int status) override;
    void taken(uint16_t word, uint8_t shift) override;
    std::optional<std::string> weigh(int width) override;
    std::optional<ZeroCheck> zero_check() override;
};

struct State {
    std::string dir;
    int dir_fd = -1;
    int keys_fd = -1;
    bool resuming = false;       // the folder held a key log
    KeyLog log;                  // its run, to catch up with; then the run's machine
    int resumed_run = 0;         // the run caught up with (0: none)
    size_t typed = 0, taken = 0; // of the log's keys: typed into the program, taken by it
    bool catching_up = false;
    int recorded = 0;            // lots of the resumed run already in lots.csv
    int first_run = 1;           // the run a new key log starts at
    CsvLog lots;                 // lots.csv
    LotsForm lots_form = LotsForm::tickets; // the columns lots.csv has (a new one has all)
    int first_ticket = 0;        // the ticket of lots.csv's first record (0: none, or no such column)
    int next_ticket = 1;         // the ticket of the next record written
    std::string weigher;         // recorded with each lot
    std::string id;              // journal.id's (empty: none yet, start() makes it)
    long lots_count = 0;         // records in lots.csv
    bool lots_chained = false;
    Hash lots_head{};            // the hash of its last record
    CsvLog events;               // events.log
    int next_event = 1;
    std::string setup;           // the program's words for its start event
    std::vector<std::string> repairs; // last lines cut short, for their events
    std::vector<Chain::Link> lots_links; // lots.csv's chain as read, for the heads of events.log
    std::time_t last_time = -1;  // the latest time of the journal's records
    bool zero_checks = false;    // the scale's zero checks are recorded in zero.csv
    CsvLog zero;                 // zero.csv
    int next_zero = 1;           // the serial of the next zero check
    std::time_t last_key = 0;    // when the key taken last was taken
    Tally tally;
    void (*heard)(const Heard &) = nullptr;
    pc::Host *inner = nullptr;
};
State state;
Recorder recorder;

std::string keys_path() { return state.dir + "/" + keylog_name; }
std::string lots_path() { return state.dir + "/" + lots_name; }
std::string zero_path() { return state.dir + "/" + zero_name; }

int open_append(const std::string &path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }

// A new key log for `run`, in place of the old one, open for appending.
void new_keylog(int run) {
    std::string why;
    if (!replace_synced(state.dir_fd, keys_path(), header_line(run, state.log.adapter, state.log.mode), &why))
        write_failed(keys_path(), why);
    if (state.keys_fd >= 0) ::close(state.keys_fd);
    state.keys_fd = open_append(keys_path());
    if (state.keys_fd < 0) write_failed(keys_path(), std::strerror(errno));
}

// One event in events.log, with the head of lots.csv as it is now.
void event(const std::string &what, const std::string &detail) {
    EventRecord e{state.next_event, local_time(std::time(nullptr)), what, detail, state.lots_count,
                  state.lots_chained && state.lots_count > 0 ? hex(state.lots_head) : ""};
    state.events.append(event_line(e));
    state.next_event++;
}

// A record's time earlier than the latest of the journal's is the clock
// put back: an event.
void note_time(const std::string &time, const std::string &file) {
    const std::time_t t = folder::time_of(time);
    if (t < 0) return;
    if (state.last_time >= 0 && t < state.last_time)
        event("clock-back", file + " " + time + " is earlier than " + local_time(state.last_time));
    state.last_time = std::max(state.last_time, t);
}

void on_step(app::Step step, const app::Figures &f) {
    const int run_before = state.tally.run;
    const std::optional<LotRecord> r =
        state.tally.step(step, f, state.catching_up ? state.last_key : std::time(nullptr));
    const bool held = r && r->run == state.resumed_run && r->lot <= state.recorded; // in lots.csv already
    if (state.heard)
        state.heard({step, f, state.tally.run, state.tally.lot, r && !held ? state.next_ticket : 0, state.catching_up});
    if (state.tally.run != run_before) new_keylog(state.tally.run); // the log keeps the current run only
    if (!r || held) return;
    LotRecord record = *r;
    record.ticket = state.next_ticket;
    record.weigher = state.weigher;
    record = in_form(record, state.lots_form); // a lots.csv begun before some columns keeps without them
    if (state.catching_up && state.taken < state.log.keys.size())
        // Keys were taken after this lot was on disk: it was written, and
        // lots.csv no longer holds it.
        throw pc::Stop(exit_status::refused, lots_path() + " lacks lot " + std::to_string(r->lot) + " of run " +
                                                 std::to_string(r->run) + " (ticket " + std::to_string(record.ticket) +
                                                 "), which the key log shows was written: removed after it was "
                                                 "written; kestavo does not resume onto it");
    if (!state.catching_up) note_time(record.time, lots_name); // a lot written again keeps its key's time
    state.lots_head = state.lots.append(lot_line(record));
    state.lots_count++;
    // Only a record on disk takes its number: a write that failed ended
    // the program, and the record written again after it takes the same.
    state.next_ticket++;
}

void Recorder::wait_key() {
    if (state.typed < state.log.keys.size()) {
        const LoggedKey &k = state.log.keys[state.typed++];
        pc::kb_push(k.word, k.shift);
        return;
    }
    state.catching_up = false;
    state.inner->wait_key();
}

void Recorder::poll() {
    if (!state.catching_up) state.inner->poll();
}

void Recorder::sleep(unsigned seconds) {
    if (!state.catching_up) state.inner->sleep(seconds);
}

void Recorder::exit(int status) {
    state.inner->exit(status);
    std::terminate(); // never reached: the host ends the program
}

void Recorder::taken(uint16_t word, uint8_t shift) {
    state.tally.key(word, shift);
    if (state.taken < state.log.keys.size()) { // the log's own key, typed again
        state.last_key = std::time_t(state.log.keys[state.taken++].time);
        return;
    }
    const LoggedKey k{word, shift, int64_t(std::time(nullptr))};
    std::string why;
    if (!append_synced(state.keys_fd, key_line(k), &why)) write_failed(keys_path(), why);
    state.last_key = std::time_t(k.time);
}

// The key log holds the digits a reading typed, never the F2 that took it:
// an F2 in the log was a key the program took as it stands, and is again.
std::optional<std::string> Recorder::weigh(int width) {
    if (state.catching_up) return std::nullopt;
    return state.inner->weigh(width);
}

// The keyboard service takes an F3 that checks the scale before the
// program does, so the key log never holds one: an F3 in the log was a key
// the program took as it stands, and is again, with nothing asked of the
// scale and nothing recorded twice.
std::optional<pc::Host::ZeroCheck> Recorder::zero_check() {
    if (state.catching_up) return std::nullopt;
    const std::optional<ZeroCheck> check = state.inner->zero_check();
    if (check && check->zero && state.zero_checks) {
        const ZeroRecord r{state.next_zero, local_time(std::time(nullptr)), check->weight, check->unit};
        note_time(r.time, zero_name);
        state.zero.append(zero_line(r)); // on disk before the program goes on, as a lot is
        state.next_zero++;
    }
    return check;
}

bool refuse(std::string *error, const std::string &message) {
    *error = message;
    close();
    return false;
}

// The steps of open(), in order.
bool open_folder(const std::string &dir, std::string *error) {
    state.dir = dir.empty() ? "." : dir;
    struct stat st {};
    if (::stat(state.dir.c_str(), &st) != 0) {
        const int e = errno;
        std::string why = std::strerror(e);
        if (e != ENOENT || !make_folder_synced(state.dir, &why))
            return refuse(error, "cannot make the journal folder " + state.dir + ": " + why);
    } else if (!S_ISDIR(st.st_mode)) {
        return refuse(error, state.dir + ": not a folder");
    }
    state.dir_fd = ::open(state.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.dir_fd < 0)
        return refuse(error, "cannot read the journal folder " + state.dir + ": " + std::strerror(errno));
    if (::access(state.dir.c_str(), R_OK | W_OK | X_OK) != 0)
        return refuse(error, "cannot write in the journal folder " + state.dir + ": " + std::strerror(errno));
    if (::flock(state.dir_fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(error, errno == EWOULDBLOCK ? state.dir + ": the journal is in use by another kestavo"
                                                  : "cannot lock the journal folder " + state.dir + ": " +
                                                        std::strerror(errno));
    return true;
}

bool read_id(std::string *error) {
    bool missing = false;
    std::string why;
    if (!read_journal_id(state.dir, state.id, &missing, &why)) return refuse(error, why);
    return true;
}

// A chained file's chain checked: a record changed, removed, moved or
// copied after it was written is refused, never resumed onto. `ticket`
// names the ticket of a line where the file has one.
bool chain_holds(const std::string &path, const std::string &name, const Chain &chain,
                 const std::function<std::string(size_t)> &ticket, CsvLog::Found &found, std::string *error) {
    found.chained = chain.chained;
    if (!chain.chained) return true;
    if (state.id.empty())
        return refuse(error, path + " is chained but " + state.dir + "/" + id_name +
                                 " is missing: its records cannot be checked; kestavo does not resume onto it");
    const ChainCheck check = check_chain(chain, state.id, name);
    if (!check.holds()) {
        const Break &b = check.breaks.front();
        const std::string t = ticket ? ticket(b.line) : "";
        return refuse(error, path + " line " + std::to_string(b.line) + (t.empty() ? "" : " (ticket " + t + ")") +
                                 ": changed after it was written (" + b.why +
                                 "); kestavo does not resume onto it (kestavo-verify " + state.dir + " says more)");
    }
    found.head = check.head;
    return true;
}

// lots.csv (ours, writable, its chain whole) and keys.log (the run to bring back).
bool read_lots_and_keys(std::string *error) {
    std::string text, why;
    LotsFile lots;
    if (folder::read_file(lots_path(), text, &why)) {
        if (!parse_lots(text, lots, &why)) return refuse(error, lots_path() + ": " + why);
        state.lots_form = lots.form;
        if (lots.tickets && !lots.records.empty()) state.first_ticket = lots.records.front().ticket;
        state.next_ticket = next_ticket(lots, 1);
        CsvLog::Found found{false, lots.whole, lots.torn};
        auto ticket = [&](size_t line) {
            for (size_t i = 0; i < lots.records.size(); i++)
                if (lots.lines[i] == line) return std::to_string(ticket_number(lots, i));
            return std::string();
        };
        if (!chain_holds(lots_path(), lots_name, lots.chain, ticket, found, error)) return false;
        if (!state.lots.found(lots_path(), found, &why)) return refuse(error, why);
        state.lots_count = long(lots.records.size() + lots.bad.size());
        state.lots_chained = found.chained;
        state.lots_head = found.head;
        state.lots_links = lots.chain.links;
        if (lots.torn) state.repairs.push_back(std::string(lots_name) + ": its last line (" + lots.torn_why + ")");
        for (const LotRecord &r : lots.records) state.last_time = std::max(state.last_time, folder::time_of(r.time));
    } else if (errno != ENOENT) {
        return refuse(error, "cannot read " + lots_path() + ": " + why);
    } else {
        state.lots.found(lots_path(), {}, &why);
    }
    bool missing = false;
    if (read_keylog(keys_path(), state.log, &why, &missing)) {
        if (!pc::shows(state.log.adapter, state.log.mode))
            return refuse(error, keys_path() + ": the " + pc::adapter_name(state.log.adapter) +
                                     " adapter cannot show mode " + std::to_string(state.log.mode));
        state.resuming = true;
        state.resumed_run = state.log.run;
        for (const LotRecord &r : lots.records) state.recorded += r.run == state.log.run;
    } else if (!missing) {
        return refuse(error, why);
    } else {
        for (const LotRecord &r : lots.records) state.first_run = std::max(state.first_run, r.run + 1);
    }
    return true;
}

bool number_tickets(int first_ticket, const std::string &weigher, std::string *error) {
    state.weigher = weigher;
    if (first_ticket <= 0) return true;
    if (state.lots_form != LotsForm::tickets)
        return refuse(error, "--first-ticket: " + lots_path() +
                                 " was begun without the ticket column; its tickets are its records' positions");
    if (state.first_ticket == 0) state.next_ticket = first_ticket;
    else if (state.first_ticket != first_ticket)
        return refuse(error, "--first-ticket " + std::to_string(first_ticket) + ": the tickets of " + lots_path() +
                                 " begin at " + std::to_string(state.first_ticket));
    return true;
}

// events.log: its own chain, and lots.csv holding at least what it held
// at the last start (an older copy put back, or its last records cut off,
// does not).
bool read_events_log(std::string *error) {
    EventsFile events;
    std::string why;
    bool missing = true;
    if (!read_events(state.dir, events, &why, &missing)) return refuse(error, state.dir + "/" + why);
    const std::string path = state.dir + "/" + events_name;
    CsvLog::Found found{missing, events.whole, events.torn};
    if (!missing && !chain_holds(path, events_name, events.chain, {}, found, error)) return false;
    if (!state.events.found(path, found, &why)) return refuse(error, why);
    if (events.torn) state.repairs.push_back(std::string(events_name) + ": its last line (" + events.torn_why + ")");
    for (const EventRecord &e : events.records) {
        state.next_event = std::max(state.next_event, e.serial + 1);
        state.last_time = std::max(state.last_time, folder::time_of(e.time));
    }
    if (missing && state.lots_chained && state.lots_count > 0)
        return refuse(error, path + " is missing, though " + lots_path() +
                                 " was written since it exists: removed; kestavo does not resume onto it");
    if (!state.lots_chained) return true;
    for (auto e = events.records.rbegin(); e != events.records.rend(); ++e) {
        if (e->lots_head.empty()) continue;
        const std::string when = "at the start of " + e->time + " (" + path + " event " + std::to_string(e->serial) + ")";
        if (size_t(e->lots) > state.lots_links.size())
            return refuse(error, lots_path() + " holds " + std::to_string(state.lots_links.size()) + " records, " +
                                     std::to_string(e->lots) + " " + when +
                                     ": records removed or an older copy put back; kestavo does not resume onto it");
        const Chain::Link &l = state.lots_links[size_t(e->lots) - 1];
        if (l.hash != e->lots_head)
            return refuse(error, lots_path() + " line " + std::to_string(l.line) + " is not the record it held " + when +
                                     "; kestavo does not resume onto it");
        break;
    }
    return true;
}

bool read_zero_checks(std::string *error) {
    ZeroFile zero;
    std::string why;
    bool missing = true;
    if (!read_zero(state.dir, zero, &why, &missing)) return refuse(error, state.dir + "/" + why);
    CsvLog::Found found{missing, zero.whole, zero.torn};
    if (!missing && !chain_holds(zero_path(), zero_name, zero.chain, {}, found, error)) return false;
    if (!state.zero.found(zero_path(), found, &why)) return refuse(error, why);
    if (zero.torn) state.repairs.push_back(std::string(zero_name) + ": its last line (" + zero.torn_why + ")");
    for (const ZeroRecord &r : zero.records) state.last_time = std::max(state.last_time, folder::time_of(r.time));
    for (const ZeroRecord &r : zero.records) state.next_zero = std::max(state.next_zero, r.serial + 1);
    state.zero_checks = true;
    return true;
}

} // namespace

bool open(const Options &options, std::string *error, Opened *opened) {
    close();
    state = State{};
    state.heard = options.heard;
    if (options.faults_from_environment && !fault_from_environment(error)) return false;
    state.setup = options.setup;
    if (!open_folder(options.dir, error) || !read_id(error) || !read_lots_and_keys(error) || !read_events_log(error) ||
        !number_tickets(options.first_ticket, options.weigher, error) ||
        (options.zero_checks && !read_zero_checks(error)))
        return false;
    if (opened && state.resuming) *opened = {true, state.log.adapter, state.log.mode};
    return true;
}

void start() {
    // The journal's id, once: the first file the journal writes; those begun from now on are chained from it.
    std::string why;
    if (state.id.empty() && !make_journal_id(state.dir_fd, state.dir, state.id, &why))
        write_failed(state.dir + "/" + id_name, why);
    if (state.resuming) {
        state.catching_up = true;
        state.tally.run = state.log.run;
        if (state.log.torn && ::truncate(keys_path().c_str(), off_t(state.log.whole)) != 0)
            write_failed(keys_path(), std::strerror(errno));
        state.keys_fd = open_append(keys_path());
        if (state.keys_fd < 0) write_failed(keys_path(), std::strerror(errno));
    } else {
        state.log.adapter = pc::adapter();
        state.log.mode = pc::screen().mode;
        state.tally.run = state.first_run;
        new_keylog(state.first_run);
    }
    state.lots.ready(state.dir_fd, lots_header(), chain_start(state.id, lots_name));
    // A zero.csv made now says the journal's scale is checked. A check cut
    // short was never reported done: it is gone, as a key cut short is.
    if (state.zero_checks) state.zero.ready(state.dir_fd, zero_header(), chain_start(state.id, zero_name));
    state.events.ready(state.dir_fd, events_header(), chain_start(state.id, events_name));
    for (const std::string &r : state.repairs) event("repaired", r + " cut off");
    const std::time_t now = std::time(nullptr);
    if (state.last_time >= 0 && now < state.last_time)
        event("clock-back", "the clock, " + local_time(now) + ", is earlier than the journal's last record, " +
                                local_time(state.last_time));
    event("start", (state.setup.empty() ? "" : state.setup + "; ") + "adapter " + pc::adapter_name(pc::adapter()) +
                       " mode " + std::to_string(pc::screen().mode));
    state.inner = pc::host();
    pc::set_host(&recorder);
    app::watch(on_step);
}

void close() {
    if (pc::host() == &recorder) pc::set_host(state.inner);
    app::watch(nullptr);
    state.lots.close();
    state.zero.close();
    state.events.close();
    for (int *fd : {&state.keys_fd, &state.dir_fd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

bool in_use(const std::string &dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // One line a lock: "1: FLOCK  ADVISORY  WRITE 5263 fe:00:10953875 0 EOF";
    // a waiter's line has "->" after its number and holds nothing.
    if (FILE *f = std::fopen("/proc/locks", "re")) {
        bool held = false;
        char line[256];
        while (!held && std::fgets(line, sizeof line, f)) {
            char kind[16] = "", arrow[4] = "";
            unsigned maj = 0, min = 0;
            unsigned long long ino = 0;
            if (std::sscanf(line, "%*d: %3s", arrow) == 1 && std::strcmp(arrow, "->") == 0) continue;
            if (std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu", kind, &maj, &min, &ino) == 4 &&
                std::strcmp(kind, "FLOCK") == 0 && maj == major(st.st_dev) && min == minor(st.st_dev) &&
                ino == st.st_ino)
                held = true;
        }
        std::fclose(f);
        return held;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // lets go of the shared lock, if it was taken
    return held;
}

} // namespace journal
