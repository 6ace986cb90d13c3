// journal.cpp - recording keys and lots, and catching up on a start.
#include "journal/journal.h"

#include "app/app.h"
#include "cli/status.h"
#include "folder/file.h"
#include "journal/chain.h"
#include "journal/csvlog.h"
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
#include <unistd.h>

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
    bool zero_checks = false;    // the scale's zero checks are recorded in zero.csv
    CsvLog zero;                 // zero.csv
    int next_zero = 1;           // the serial of the next zero check
    std::time_t last_key = 0;    // when the key taken last was taken
    Tally tally;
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

void on_step(app::Step step, const app::Figures &f) {
    const int run_before = state.tally.run;
    const std::optional<LotRecord> r =
        state.tally.step(step, f, state.catching_up ? state.last_key : std::time(nullptr));
    if (state.tally.run != run_before) new_keylog(state.tally.run); // the log keeps the current run only
    if (!r) return;
    if (r->run == state.resumed_run && r->lot <= state.recorded) return; // in lots.csv already
    LotRecord record = *r;
    record.ticket = state.next_ticket;
    record.weigher = state.weigher;
    record = in_form(record, state.lots_form); // a lots.csv begun before some columns keeps without them
    state.lots.append(lot_line(record));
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

bool read_zero_checks(std::string *error) {
    ZeroFile zero;
    std::string why;
    bool missing = true;
    if (!read_zero(state.dir, zero, &why, &missing)) return refuse(error, state.dir + "/" + why);
    CsvLog::Found found{missing, zero.whole, zero.torn};
    if (!missing && !chain_holds(zero_path(), zero_name, zero.chain, {}, found, error)) return false;
    if (!state.zero.found(zero_path(), found, &why)) return refuse(error, why);
    for (const ZeroRecord &r : zero.records) state.next_zero = std::max(state.next_zero, r.serial + 1);
    state.zero_checks = true;
    return true;
}

} // namespace

bool open(const Options &options, std::string *error, Opened *opened) {
    close();
    state = State{};
    if (options.faults_from_environment && !fault_from_environment(error)) return false;
    if (!open_folder(options.dir, error) || !read_id(error) || !read_lots_and_keys(error) ||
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
    state.inner = pc::host();
    pc::set_host(&recorder);
    app::watch(on_step);
}

void close() {
    if (pc::host() == &recorder) pc::set_host(state.inner);
    app::watch(nullptr);
    state.lots.close();
    state.zero.close();
    for (int *fd : {&state.keys_fd, &state.dir_fd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

} // namespace journal
