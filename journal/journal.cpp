// journal.cpp - recording keys and lots, and catching up on a start.
#include "journal/journal.h"

#include "app/app.h"
#include "fresh/fresh.h"
#include "journal/files.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/tally.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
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
};

struct State {
    std::string dir;
    int dir_fd = -1;
    int keys_fd = -1, lots_fd = -1;
    bool resuming = false;       // the folder held a key log
    KeyLog log;                  // its run, to catch up with; then the run's machine
    int resumed_run = 0;         // the run caught up with (0: none)
    size_t typed = 0, taken = 0; // of the log's keys: typed into the program, taken by it
    bool catching_up = false;
    int recorded = 0;            // lots of the resumed run already in lots.csv
    int first_run = 1;           // the run a new key log starts at
    bool lots_missing = true;
    bool lots_indicator = true;  // lots.csv has the from_indicator column (a new one has)
    size_t lots_whole = 0;       // bytes of lots.csv up to its last whole line
    bool lots_torn = false;
    std::time_t last_key = 0;    // when the key taken last was taken
    Tally tally;
    pc::Host *inner = nullptr;
};
State s;
Recorder recorder;

std::string keys_path() { return s.dir + "/" + keylog_name; }
std::string lots_path() { return s.dir + "/" + lots_name; }

[[noreturn]] void failed(const std::string &what, const std::string &why) {
    throw pc::Stop(3, "cannot write " + what + " (" + why + "); the journal holds everything up to the last key recorded");
}

int open_append(const std::string &path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }

// A new key log for `run`, in place of the old one, open for appending.
void new_keylog(int run) {
    std::string why;
    if (!replace_synced(s.dir_fd, keys_path(), header_line(run, s.log.adapter, s.log.mode), &why))
        failed(keys_path(), why);
    if (s.keys_fd >= 0) ::close(s.keys_fd);
    s.keys_fd = open_append(keys_path());
    if (s.keys_fd < 0) failed(keys_path(), std::strerror(errno));
}

void on_step(app::Step step, const app::Figures &f) {
    const int run_before = s.tally.run;
    const std::optional<LotRecord> r = s.tally.step(step, f, s.catching_up ? s.last_key : std::time(nullptr));
    if (s.tally.run != run_before) new_keylog(s.tally.run); // the log keeps the current run only
    if (!r) return;
    if (r->run == s.resumed_run && r->lot <= s.recorded) return; // in lots.csv already
    LotRecord record = *r;
    if (!s.lots_indicator) record.from_indicator = -1; // a lots.csv begun before the column
    std::string why;
    if (!append_synced(s.lots_fd, lot_line(record), &why)) failed(lots_path(), why);
}

void Recorder::wait_key() {
    if (s.typed < s.log.keys.size()) {
        const LoggedKey &k = s.log.keys[s.typed++];
        pc::kb_push(k.word, k.shift);
        return;
    }
    s.catching_up = false;
    s.inner->wait_key();
}

void Recorder::poll() {
    if (!s.catching_up) s.inner->poll();
}

void Recorder::sleep(unsigned seconds) {
    if (!s.catching_up) s.inner->sleep(seconds);
}

void Recorder::exit(int status) {
    s.inner->exit(status);
    std::terminate(); // never reached: the host ends the program
}

void Recorder::taken(uint16_t word, uint8_t shift) {
    s.tally.key(word, shift);
    if (s.taken < s.log.keys.size()) { // the log's own key, typed again
        s.last_key = std::time_t(s.log.keys[s.taken++].time);
        return;
    }
    const LoggedKey k{word, shift, int64_t(std::time(nullptr))};
    std::string why;
    if (!append_synced(s.keys_fd, key_line(k), &why)) failed(keys_path(), why);
    s.last_key = std::time_t(k.time);
}

// The key log holds the digits a reading typed, never the F2 that took it:
// an F2 in the log was a key the program took as it stands, and is again.
std::optional<std::string> Recorder::weigh(int width) {
    if (s.catching_up) return std::nullopt;
    return s.inner->weigh(width);
}

bool refuse(std::string *error, const std::string &message) {
    *error = message;
    close();
    return false;
}

} // namespace

bool open(const std::string &dir, std::string *error) {
    close();
    s = State{};
    s.dir = dir.empty() ? "." : dir;
    struct stat st {};
    if (::stat(s.dir.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(s.dir.c_str(), 0777) != 0)
            return refuse(error, "cannot make the journal folder " + s.dir + ": " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return refuse(error, s.dir + ": not a folder");
    }
    s.dir_fd = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.dir_fd < 0) return refuse(error, "cannot read the journal folder " + s.dir + ": " + std::strerror(errno));
    if (::access(s.dir.c_str(), R_OK | W_OK | X_OK) != 0)
        return refuse(error, "cannot write in the journal folder " + s.dir + ": " + std::strerror(errno));
    if (::flock(s.dir_fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(error, errno == EWOULDBLOCK ? s.dir + ": the journal is in use by another kestavo"
                                                  : "cannot lock the journal folder " + s.dir + ": " +
                                                        std::strerror(errno));
    // lots.csv: ours, and writable.
    std::string text, why;
    LotsFile lots;
    if (read_whole(lots_path(), text, &why)) {
        if (!parse_lots(text, lots, &why)) return refuse(error, lots_path() + ": " + why);
        s.lots_missing = false;
        s.lots_indicator = lots.indicator;
        s.lots_whole = lots.whole;
        s.lots_torn = lots.torn;
        s.lots_fd = open_append(lots_path());
        if (s.lots_fd < 0) return refuse(error, "cannot write " + lots_path() + ": " + std::strerror(errno));
    } else if (errno != ENOENT) {
        return refuse(error, "cannot read " + lots_path() + ": " + why);
    }
    // keys.log: the run to bring back.
    bool missing = false;
    if (read_keylog(keys_path(), s.log, &why, &missing)) {
        if (!pc::poweron(s.log.adapter, s.log.mode)) // asked of the PC, before anything runs on it
            return refuse(error, keys_path() + ": the " + pc::adapter_name(s.log.adapter) +
                                     " adapter cannot show mode " + std::to_string(s.log.mode));
        s.resuming = true;
        s.resumed_run = s.log.run;
        for (const LotRecord &r : lots.records) s.recorded += r.run == s.log.run;
    } else if (!missing) {
        return refuse(error, why);
    } else {
        for (const LotRecord &r : lots.records) s.first_run = std::max(s.first_run, r.run + 1);
    }
    return true;
}

void start() {
    std::string why;
    if (s.resuming) {
        pc::Host *h = pc::host();
        fresh::machine(s.log.adapter, s.log.mode);
        pc::set_host(h);
        s.catching_up = true;
        s.tally.run = s.log.run;
        if (s.log.torn && ::truncate(keys_path().c_str(), off_t(s.log.whole)) != 0)
            failed(keys_path(), std::strerror(errno));
        s.keys_fd = open_append(keys_path());
        if (s.keys_fd < 0) failed(keys_path(), std::strerror(errno));
    } else {
        s.log.adapter = pc::adapter();
        s.log.mode = pc::screen().mode;
        s.tally.run = s.first_run;
        new_keylog(s.first_run);
    }
    if (s.lots_missing) {
        if (!replace_synced(s.dir_fd, lots_path(), lots_header(), &why)) failed(lots_path(), why);
        s.lots_fd = open_append(lots_path());
        if (s.lots_fd < 0) failed(lots_path(), std::strerror(errno));
    } else if (s.lots_torn) {
        // The record cut short is written again whole by the catch-up.
        if (::ftruncate(s.lots_fd, off_t(s.lots_whole)) != 0 || ::fdatasync(s.lots_fd) != 0)
            failed(lots_path(), std::strerror(errno));
    }
    s.inner = pc::host();
    pc::set_host(&recorder);
    app::watch(on_step);
}

void close() {
    if (pc::host() == &recorder) pc::set_host(s.inner);
    app::watch(nullptr);
    for (int *fd : {&s.keys_fd, &s.lots_fd, &s.dir_fd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

} // namespace journal
