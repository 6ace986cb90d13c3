// journal.h - kestavo --journal DIR: every lot recorded in DIR/lots.csv the
// moment its figures are final, every key the program takes recorded in
// DIR/keys.log (keylog.h) before the program acts on it, and a program
// started again on the same DIR brought back exactly where it was.
//
// One program at a time per journal: the folder itself is locked (flock)
// for as long as the process lives.
#pragma once

#include "pc/pc.h"

#include <string>

namespace journal {

// Open the journal in `dir` for recording, making the folder when it is
// missing, and take it for this process. False with `error`, one line
// naming the file and what is wrong, and nothing in the folder changed:
// when it cannot be made, read or written, when another program has it,
// or when its files are not a journal's (a key log of a later format, say).
bool open(const std::string &dir, std::string *error);

// After open: `weigher` goes with every lot recorded, and a journal whose
// lots.csv holds no record yet numbers its tickets from `first_ticket`
// (0: from 1, or on from the records). False with `error`, and the journal
// closed, when lots.csv cannot take the number: it has no ticket column,
// or its tickets begin at another number (the same number again is fine,
// so the same command line starts the program each time).
bool number_tickets(int first_ticket, const std::string &weigher, std::string *error);

// After open, for a program with a scale: the zero checks it reports
// (pc::Host::zero_check) recorded in DIR/zero.csv, each flushed to disk
// before the program goes on; start() makes the file when it is missing.
// False with `error`, and the journal closed, when zero.csv is not one or
// cannot be written.
bool record_zero_checks(std::string *error);

// Whether the journal holds a run to bring back, with that run's adapter
// and mode, which the machine must start with (open() has made sure they
// go together); false for a new journal, `adapter` and `mode` untouched.
bool resumed(pc::Adapter *adapter, uint8_t *mode);

// Once the PC is powered on, with the adapter and mode of the run brought
// back where there is one (resumed()), and its host plugged in; nothing
// may have run on the machine yet. For a new journal, write its files with
// the machine's adapter and mode. Then plug in the journal in front of the
// host and watch the weighing loop (app::watch). It first types the key log's keys into the program with no sleep
// taking time and nothing presented, writing again any lot the log holds
// that lots.csv lacks; from the first wait after that on, the host's own
// keys, each recorded before the program takes it. A write that fails
// throws pc::Stop with status 3 and a line saying what failed.
void start();

// Ends the journal's part: the host plugged in again without it, the
// files closed and the folder unlocked (for tests).
void close();

} // namespace journal
