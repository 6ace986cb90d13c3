// rerun.h - a key log's run run again on the headless host, from a fresh
// machine, with the lots it makes: what a resumed kestavo's catch-up and
// the board's follower must agree with (the tests hold them to it).
//
//   journal::KeyLog log;
//   if (!journal::read_keylog(dir + "/keys.log", log, &error)) ...
//   host::Headless h;                 // set h.on_wait to watch each wait
//   journal::Rerun r = journal::rerun(log, h);
//   r.lots  // every lot of the run that became final, as lots.csv has it
//
// The key log grows while its kestavo runs; running it again from the
// start is one way to follow it (a run's keys take well under a
// millisecond each). A torn last line has already been dropped by the
// reader.
#pragma once

#include "host/headless.h"
#include "journal/keylog.h"
#include "journal/lots.h"

#include <vector>

namespace journal {

struct Rerun {
    std::vector<LotRecord> lots; // the lots final in the run, timed by their last key
    std::vector<size_t> taken;   // for each lot, the log's keys taken when it became final
    int run = 1;                 // the run the program is in at the end (a later one after ALT-R)
    host::Outcome outcome;       // as host::run reports it
};

// A fresh machine on the log's adapter and mode, the weighing program
// started on `h` with the log's keys and then `extra` (h.script is
// replaced), run until it waits with no key left. Sleeps pass on the
// virtual clock. The machine is left as the program left it, so the
// screen can be read (host::screen_text, pc::cell); the watcher is
// removed again.
Rerun rerun(const KeyLog &log, host::Headless &h, const std::vector<host::Key> &extra = {});

} // namespace journal
