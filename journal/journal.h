// journal.h - kestavo --journal DIR: every lot recorded in DIR/lots.csv the
// moment its figures are final, every key the program takes recorded in
// DIR/keys.log (keylog.h) before the program acts on it, and a program
// started again on the same DIR brought back exactly where it was.
//
// One program at a time per journal: the folder itself is locked (flock)
// for as long as the process lives.
#pragma once

#include "app/app.h"
#include "pc/pc.h"

#include <string>

namespace journal {

// What a part of the program beside the journal hears of the weighing loop
// (the tags of kestavo --eid): each step as the journal counts it, before
// the journal writes what the step makes (a lot's record, a new key log).
struct Heard {
    app::Step step;
    const app::Figures &figures;
    int run;          // the run the step is in
    int lots;         // the run's lots final so far, at a lot's end this one too
    int ticket;       // at a lot's end: the ticket its record takes; 0 when lots.csv holds it already
    bool catching_up; // the key log's keys being typed again
};

// How the program records in the journal.
struct Options {
    std::string dir = "";         // the journal's folder, made when missing
    // A journal whose lots.csv holds no record yet numbers its tickets from
    // this (0: from 1, or on from the records). The same number again is
    // fine, so the same command line starts the program each time.
    int first_ticket = 0;
    std::string weigher = "";     // goes with every lot recorded
    // A program with a scale: the zero checks it reports
    // (pc::Host::zero_check) recorded in DIR/zero.csv, each flushed to disk
    // before the program goes on; start() makes the file when it is missing.
    bool zero_checks = false;
    // The write faults tests inject, read from KESTAVO_JOURNAL_FAULT
    // (files.h) before anything else.
    bool faults_from_environment = false;
    // What the program says of itself and of its settings in the start's
    // event (events.h): its version, the scale's line, --first-ticket and
    // --weigher as given. The journal adds the adapter and mode.
    std::string setup = "";
    // Told every step of the weighing loop (Heard); null for none.
    void (*heard)(const Heard &) = nullptr;
};

// What the journal brings back: a run, with that run's adapter and mode,
// which the machine must start with (open() has made sure they go
// together). False for a new journal.
struct Opened {
    bool resuming = false;
    pc::Adapter adapter = pc::Adapter::vga_colour;
    uint8_t mode = 3;
};

// Open the journal for recording, in order: the faults from the
// environment, the folder made and taken for this process, its files read
// (the journal's id, lots.csv, the key log, events.log, zero.csv) and their
// chains checked, the ticket numbering checked. Only reads: nothing in the
// folder changes but a folder made. False with `error`, one line naming
// the file and what is wrong, and the journal closed: when the folder
// cannot be made, read or written, when another program has it, when its
// files are not a journal's (a key log of a later format, say), when a
// file was changed after it was written (its chain breaks: the line and
// its ticket named; or lots.csv holds less than it did at the last start),
// when lots.csv cannot take --first-ticket (no ticket column, or its
// tickets begin at another number) or zero.csv is not one.
bool open(const Options &options, std::string *error, Opened *opened = nullptr);

// Once the PC is powered on, with the adapter and mode of the run brought
// back where there is one (Opened), and its host plugged in; nothing may
// have run on the machine yet. For a new journal, write its files with the
// machine's adapter and mode. Then plug in the journal in front of the
// host and watch the weighing loop (app::watch). It first types the key
// log's keys into the program with no sleep taking time and nothing
// presented, writing again any lot the log holds that lots.csv lacks; from
// the first wait after that on, the host's own keys, each recorded before
// the program takes it. A write that fails throws pc::Stop with status 3
// and a line saying what failed. The start is an event in events.log, and
// so is a last line cut off and a clock earlier than the last record's.
// A lot the key log shows was written (keys were taken after it) that
// lots.csv lacks was removed: pc::Stop with status 2, never written again.
void start();

// Ends the journal's part: the host plugged in again without it, the
// files closed and the folder unlocked (for tests).
void close();

// Whether a program has the journal in `dir` now (holds the lock open()
// takes), for readers that follow it. It is read from the kernel's list of
// locks, so the reader never holds the lock itself, not even for an
// instant in which a kestavo starting would be refused; only where that
// list cannot be read is the lock tried (shared, and let go at once).
bool in_use(const std::string &dir);

} // namespace journal
