// follower_cost.cpp - what the folder's follower costs a program (bench/follower.sh
// runs it): the follower on a thread of its own, reading lots.csv on by
// offset and parsing each new record with the journal's reader, as a
// follower does; the bench writes to the folder and waits for each record
// to reach the program.
//  - per new record and per key (a follower of keys.log too, as the
//    board is), at 300 and at 20,000 lots already in lots.csv: the
//    follower thread's CPU time each, goal within 1.2 times;
//  - a follower of lots.csv alone, 1,000 keys written: its rounds (0);
//  - a backlog of 2,000 records against one of 250, from the start to the
//    last record parsed: goal at most 8 times.
// Prints rows of bench/run's table: Figure|Measured|Goal|Met.
#include "folder/follow.h"
#include "journal/lots.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

journal::LotRecord lot(int n) {
    journal::LotRecord r;
    r.time = "2026-12-22T14:03:51+01:00";
    r.run = 1;
    r.lot = n;
    r.head = 12;
    r.scale_weights = {6200, 5980};
    r.weight_before_shrinkage = 12180;
    r.shrinkage_rate = 1.5;
    r.shrinkage_taken = true;
    r.weight = 11997;
    r.average = 999;
    r.from_indicator = 2;
    r.ticket = n;
    r.weigher = "JS";
    r.draft_sources = "II";
    return r;
}

// A follower on a thread: lots.csv (and keys.log when asked) read on,
// every record parsed; counts kept for the bench to wait on.
class Follower {
public:
    Follower(const fs::path &dir, bool with_keys) {
        if (pipe(stop_) != 0) std::perror("pipe");
        f_.dir = dir.string();
        f_.stop_fd = stop_[0];
        f_.files.push_back({journal::lots_name, [this](const folder::News &n) { records(n); }});
        if (with_keys) f_.files.push_back({"keys.log", [this](const folder::News &n) { keys(n); }});
        f_.round = [this] {
            std::lock_guard<std::mutex> l(m_);
            rounds_++;
            owed_round_ = false;
            cv_.notify_all();
            return folder::go_on;
        };
        thread_ = std::thread([this] { folder::follow(f_); });
    }
    ~Follower() {
        if (write(stop_[1], "x", 1) != 1) std::perror("write");
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
    }
    // Until `n` records are in, and the round after them is over.
    void wait_records(long n) { wait([&] { return records_ >= n && !owed_round_; }); }
    void wait_keys(long n) { wait([&] { return keys_ >= n; }); }
    long rounds() {
        std::lock_guard<std::mutex> l(m_);
        return rounds_;
    }
    // The follower thread's CPU time so far, in microseconds.
    double cpu_us() {
        clockid_t c;
        timespec t{};
        pthread_getcpuclockid(thread_.native_handle(), &c);
        clock_gettime(c, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    }

private:
    template <class Done> void wait(Done done) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, done);
    }
    void records(const folder::News &n) {
        if (n.kind != folder::News::appended && n.kind != folder::News::restarted) return;
        long got = 0;
        std::string_view text = n.lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            std::vector<std::string> fields;
            journal::LotRecord r;
            std::string why;
            if (journal::split_csv(std::string(text.substr(at, end - at)), fields) &&
                journal::parse_lot(fields, r, &why, journal::LotsForm::tickets))
                got++;
            at = end + 1;
        }
        std::lock_guard<std::mutex> l(m_);
        records_ += got;
        owed_round_ = true;
        cv_.notify_all();
    }
    void keys(const folder::News &n) {
        std::lock_guard<std::mutex> l(m_);
        keys_ += long(std::count(n.lines.begin(), n.lines.end(), '\n'));
        cv_.notify_all();
    }

    folder::Follow f_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    long records_ = 0, keys_ = 0, rounds_ = 0;
    bool owed_round_ = false; // records told, their round not yet
};

struct Journal {
    fs::path dir;
    explicit Journal(int lots) {
        std::string t = (fs::temp_directory_path() / "kestavo-follower-bench-XXXXXX").string();
        dir = mkdtemp(t.data());
        std::string text = journal::lots_header();
        for (int i = 1; i <= lots; i++) text += journal::lot_line(lot(i));
        std::ofstream(dir / journal::lots_name) << text;
        std::ofstream(dir / "keys.log") << "kestavo-keys 1 run 1 adapter vga mode 3\n";
    }
    ~Journal() { fs::remove_all(dir); }
    // One record or one key, in one write, as kestavo appends them.
    void append(const char *name, const std::string &line) const {
        std::ofstream(dir / name, std::ios::app) << line;
    }
};

constexpr int samples = 1000;

// The follower's CPU time per new record and per key with `lots` in lots.csv.
void per_record_and_key(int lots, double *record_us, double *key_us) {
    Journal j(lots);
    Follower f(j.dir, true);
    f.wait_records(lots);
    double before = f.cpu_us();
    for (int i = 1; i <= samples; i++) {
        j.append(journal::lots_name, journal::lot_line(lot(lots + i)));
        f.wait_records(lots + i);
    }
    *record_us = (f.cpu_us() - before) / samples;
    before = f.cpu_us();
    for (int i = 1; i <= samples; i++) {
        j.append("keys.log", "0231 00 1797944631\n");
        f.wait_keys(i);
    }
    *key_us = (f.cpu_us() - before) / samples;
}

// From the follower's start to the last of `lots` parsed, in milliseconds.
double backlog_ms(int lots) {
    Journal j(lots);
    const auto start = std::chrono::steady_clock::now();
    Follower f(j.dir, false);
    f.wait_records(lots);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void row(const std::string &figure, const std::string &measured, const char *goal, bool met) {
    std::printf("%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), goal, met ? "yes" : "no");
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

} // namespace

int main() {
    // Each figure the best of seven rounds: the machine's other work only
    // ever adds to a round.
    double rec_small = 1e9, key_small = 1e9, rec_large = 1e9, key_large = 1e9, b_small = 1e9, b_large = 1e9;
    for (int round = 0; round < 7; round++) {
        double r = 0, k = 0;
        per_record_and_key(300, &r, &k);
        rec_small = std::min(rec_small, r);
        key_small = std::min(key_small, k);
        per_record_and_key(20000, &r, &k);
        rec_large = std::min(rec_large, r);
        key_large = std::min(key_large, k);
        b_small = std::min(b_small, backlog_ms(250));
        b_large = std::min(b_large, backlog_ms(2000));
    }
    row("Folder follower: CPU per new record at 300 / 20,000 lots",
        fixed(rec_small, 1) + " / " + fixed(rec_large, 1) + " us (" + fixed(rec_large / rec_small, 2) + " times)",
        "within 1.2 times", rec_large <= 1.2 * rec_small);
    row("Folder follower: CPU per key (following keys.log too) at 300 / 20,000 lots",
        fixed(key_small, 1) + " / " + fixed(key_large, 1) + " us (" + fixed(key_large / key_small, 2) + " times)",
        "within 1.2 times", key_large <= 1.2 * key_small);
    row("Folder follower: a backlog of 2,000 / 250 records, start to the last parsed",
        fixed(b_large, 2) + " / " + fixed(b_small, 2) + " ms (" + fixed(b_large / b_small, 2) + " times)",
        "at most 8 times", b_large <= 8 * b_small);
    // A follower of lots.csv alone while 1,000 keys are written.
    Journal j(300);
    Follower f(j.dir, false);
    f.wait_records(300);
    const long before = f.rounds();
    for (int i = 0; i < 1000; i++) j.append("keys.log", "0231 00 1797944631\n");
    j.append(journal::lots_name, journal::lot_line(lot(301)));
    f.wait_records(301);
    const long woken = f.rounds() - before - 1; // the record's own round left out
    row("Folder follower of lots.csv alone: rounds for 1,000 keys written", std::to_string(woken), "0", woken == 0);
    return 0;
}
