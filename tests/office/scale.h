// scale.h - what the tests forward: a scale's journal written as kestavo
// and kestavo-ticket write it (their own writers), and kestavo-sync run on
// it as a process of its own.
#pragma once

#include "folder/file.h"
#include "journal/csvlog.h"
#include "journal/files.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "tests/journal/chained.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace testsync {

// Wait until `done` holds, asking every few milliseconds, for at most `ms`.
inline bool until(const std::function<bool()> &done, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

struct Journal {
    std::string dir, site_file, site, scale;
    std::vector<journal::LotRecord> lots;
    std::vector<journal::TicketEvent> events;
    std::mt19937 rng;
    std::vector<journal::ZeroRecord> zeros;
    int lots_fd = -1, tickets_fd = -1, zero_fd = -1;

    Journal(const std::string &root, const std::string &site_, const std::string &scale_, unsigned seed)
        : dir(root + "/" + site_ + "-" + scale_), site_file(dir + ".site"), site(site_), scale(scale_), rng(seed) {
        std::filesystem::create_directories(dir);
        FILE *f = std::fopen(site_file.c_str(), "w");
        std::fprintf(f, "agency = Test Yard\nlocation = Here\nsite = %s\nscale = %s\nunit = lb\n", site.c_str(),
                     scale.c_str());
        std::fclose(f);
        lots_fd = open((dir + "/" + journal::lots_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::string why;
        journal::append_synced(lots_fd, journal::lots_header(), &why);
    }
    ~Journal() {
        if (lots_fd >= 0) close(lots_fd);
        if (tickets_fd >= 0) close(tickets_fd);
        if (zero_fd >= 0) close(zero_fd);
        chained_lots.close();
    }

    // The files opened again by name, as a kestavo started again on the
    // folder now at `dir` opens them.
    void reopen() {
        for (int *fd : {&lots_fd, &tickets_fd, &zero_fd})
            if (*fd >= 0) close(*fd);
        tickets_fd = zero_fd = -1;
        lots_fd = open((dir + "/" + journal::lots_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (!zeros.empty())
            zero_fd = open((dir + "/" + journal::zero_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    // From here on chained, as kestavo writes a journal now (before any lot).
    void chain() { chained::begin_lots(dir, chained_lots); }
    journal::CsvLog chained_lots;

    long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }

    // A random lot as kestavo records it; its ticket is its place.
    const journal::LotRecord &add_lot() {
        journal::LotRecord r;
        r.run = 1 + int(lots.size() / 25);
        r.lot = 1 + int(lots.size() % 25);
        r.head = double(pick(1, 60));
        double total = 0;
        for (long n = pick(1, 4); n > 0; n--) {
            r.scale_weights.push_back(double(pick(400, 40000)));
            total += r.scale_weights.back();
        }
        if (r.head > 1 && pick(0, 3) == 0) {
            r.calves = double(pick(1, long(r.head) - 1));
            r.calf_weight = double(pick(50, 300));
            r.head -= r.calves;
            total -= r.calf_weight;
        }
        r.weight_before_shrinkage = total;
        r.shrinkage_rate = double(pick(0, 4)) / 2;
        r.shrinkage_taken = r.shrinkage_rate > 0 && pick(0, 1);
        const double w = r.shrinkage_taken ? total * (1 - r.shrinkage_rate / 100) : total;
        r.weight = int32_t(std::min(99999.0, std::floor(w + 0.5)));
        r.average = int32_t(std::floor(r.weight / r.head + 0.5));
        r.from_indicator = 0;
        for (size_t i = 0; i < r.scale_weights.size(); i++) {
            const bool from = pick(0, 1);
            r.draft_sources += from ? 'I' : 'K';
            r.from_indicator += from;
        }
        const char *weighers[] = {"", "JD", "Ann \"Doc\" Lee, Jr."};
        r.weigher = weighers[pick(0, 2)];
        return add_lot(r);
    }
    // `r` as the next lot (its ticket and time set).
    const journal::LotRecord &add_lot(journal::LotRecord r) {
        r.ticket = int(lots.size() + 1);
        r.time = journal::local_time(1766400000 + long(lots.size()) * 37);
        std::string why;
        if (chained_lots.missing()) journal::append_synced(lots_fd, journal::lot_line(r), &why);
        else chained_lots.append(journal::lot_line(r));
        lots.push_back(r);
        return lots.back();
    }

    // The line of `was` in lots.csv made that of `now` (an edit behind the
    // program's back; j.lots keeps `was`).
    void rewrite(const journal::LotRecord &was, const journal::LotRecord &now) {
        const std::string path = dir + "/" + journal::lots_name;
        std::string text, why;
        folder::read_file(path, text, &why);
        const std::string line = journal::lot_line(was);
        text.replace(text.find(line), line.size(), journal::lot_line(now));
        // In place: the file's descriptor goes on appending to it.
        std::FILE *f = std::fopen(path.c_str(), "r+");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
        if (ftruncate(fileno(f), off_t(text.size())) != 0) std::perror("ftruncate");
        std::fclose(f);
    }

    // A ticket event as kestavo-ticket appends it.
    void add_event(const std::string &event, long ticket, const std::string &detail) {
        std::string why;
        if (tickets_fd < 0) tickets_fd = journal::open_tickets(dir, &why);
        journal::TicketEvent e;
        e.event = event;
        e.ticket = ticket;
        e.detail = detail;
        journal::append_ticket_event(tickets_fd, e, &why);
        events.push_back(e);
    }

    // A zero check as kestavo records it.
    void add_zero() {
        std::string why;
        if (zero_fd < 0) {
            zero_fd = open((dir + "/" + journal::zero_name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            journal::append_synced(zero_fd, journal::zero_header(), &why);
        }
        journal::ZeroRecord z;
        z.serial = int(zeros.size() + 1);
        z.time = journal::local_time(1766400000 + long(lots.size()) * 37);
        z.weight = 0;
        z.unit = "lb";
        journal::append_synced(zero_fd, journal::zero_line(z), &why);
        zeros.push_back(z);
    }

    // Some lots, now and then a ticket printed, reprinted or voided.
    void add_some(int n) {
        for (int i = 0; i < n; i++) {
            const long t = add_lot().ticket;
            add_event("printed", t, "original");
            if (pick(0, 9) == 0) add_event("void", t, "wrong pen, \"B\"");
            if (pick(0, 9) == 0) add_event("reprint", t, "");
            if (pick(0, 7) == 0) add_zero();
        }
    }

    bool voided(long ticket) const {
        for (const auto &e : events)
            if (e.ticket == ticket && e.event == "void") return true;
        return false;
    }
};

// kestavo-sync as a process, its standard error in a file.
struct Sync {
    pid_t pid = -1;
    std::string err;
    std::vector<std::string> env; // NAME=value set in its environment; WATCHDOG_PID=self: its own pid

    void start(const std::vector<std::string> &args, const std::string &err_path) {
        err = err_path;
        pid = fork();
        if (pid == 0) {
            for (const std::string &e : env) {
                const std::string name = e.substr(0, e.find('='));
                std::string value = e.substr(e.find('=') + 1);
                if (value == "self") value = std::to_string(getpid());
                setenv(name.c_str(), value.c_str(), 1);
            }
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 2);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            std::vector<std::string> a = {KESTAVO_SYNC};
            a.insert(a.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &s : a) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    void start(const Journal &j, const std::string &conninfo) {
        start({j.dir, "--site", j.site_file, "--db", conninfo}, j.dir + ".err");
    }
    // Its exit status after `sig` (-1: killed by a signal). A signal it takes
    // through its signalfd is sent only once it holds it blocked: sent
    // earlier, while it is still starting, it would kill it instead.
    int stop(int sig = SIGTERM) {
        if (pid < 0) return -1;
        if (sig != SIGKILL) wait_blocked(sig);
        kill(pid, sig);
        return wait();
    }
    void wait_blocked(int sig) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            bool blocked = false, alive = false;
            while (std::getline(status, line)) {
                if (line.rfind("State:", 0) == 0) alive = line.find('Z') == std::string::npos;
                if (line.rfind("SigBlk:", 0) == 0)
                    blocked = (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
            }
            if (blocked || !alive) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Sync() { stop(SIGKILL); }
};

// A command's standard output and status.
struct Ran {
    std::string out;
    int status = -1;
};

} // namespace testsync
