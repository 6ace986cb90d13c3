// support.h - what the ticket tests share: a temporary folder, a journal's
// lots.csv written as kestavo writes it, the site file, the ESC/POS reader
// and kestavo-ticket run as a process.
#pragma once

#include "journal/lots.h"
#include "ticket/layout.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tickettest {

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
};

// A lot record as kestavo writes one, its drafts keyed; its ticket number
// given by write_lots and append_lot when 0.
journal::LotRecord lot(std::vector<double> drafts, double calves = 0, double calf_weight = 0,
                       double rate = 0, bool taken = false, int run = 1, int number = 1);

// `lots` as DIR/lots.csv (replacing it).
void write_lots(const std::string &dir, const std::vector<journal::LotRecord> &lots);
// One more record at the end of DIR/lots.csv, as kestavo appends one.
void append_lot(const std::string &dir, journal::LotRecord r);
// DIR/tickets.log begun as a follower begins it on a new journal (its
// `from` line of ticket 1), so that the lots written after are owed.
void begin_log(const std::string &dir);
// A site file in `dir`; its path.
std::string site_file(const std::string &dir, const std::string &paper = "80mm", int copies = 2);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// `text` with every run of blanks made one, and blanks at the ends gone.
std::string collapsed(const std::string &text);

// Wait until `done` holds, looking again whenever anything changes in
// `dir` (inotify); false after `limit`.
bool wait_for(const std::string &dir, const std::function<bool()> &done,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// ESC/POS bytes read back: what a receipt printer would do with them.
struct Receipt {
    int code_page = -1;     // the last ESC t
    int inits = 0;          // ESC @
    std::vector<std::vector<ticket::Line>> cuts; // the lines between cuts
    std::vector<ticket::Line> open;              // lines after the last cut
    std::string error;      // a byte the reader does not know
};
Receipt read_escpos(const std::string &bytes);

// A receipt printer's device as a FIFO at `path`, read by a thread of its
// own all the while (so that a print never waits for room), or by no one
// with `reading` false (a printer that takes nothing: the FIFO fills up).
// Renaming the FIFO away unplugs it.
struct FifoPrinter {
    std::string path;
    explicit FifoPrinter(const std::string &path, bool reading = true);
    ~FifoPrinter();
    std::string bytes(); // all that was written to it so far
private:
    int fd = -1;
    std::thread thread;
    std::mutex m;
    std::string got;
    std::atomic<bool> stop{false};
    void drain();
};

// kestavo-ticket started with `args` (a shell's words); stderr to `err`.
struct Process {
    int pid = -1;
    std::string err;
    ~Process();
    void kill(int sig);
    int wait(); // the exit status, or 128 + the signal
};
void start(Process &p, const std::string &args, const std::string &err_file);
// kestavo-ticket run to its end with `args`; its status, standard error in `err`.
int run(const std::string &args, std::string *err);

} // namespace tickettest
