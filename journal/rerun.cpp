// rerun.cpp - a key log's run again on the headless host.
#include "journal/rerun.h"

#include "app/app.h"
#include "fresh/fresh.h"
#include "journal/tally.h"

#include <ctime>

namespace journal {

namespace {

// What the watcher reports to, for the one rerun going.
struct Current {
    const KeyLog *log = nullptr;
    host::Headless *h = nullptr;
    Tally tally;
    Rerun *out = nullptr;
};
Current current;

void on_step(app::Step step, const app::Figures &f) {
    // The key taken last is the one before the next to type.
    const size_t taken = current.h->next;
    const std::time_t when = taken == 0 || taken > current.log->keys.size()
                                 ? std::time(nullptr) // a key typed after the log's
                                 : std::time_t(current.log->keys[taken - 1].time);
    if (std::optional<LotRecord> r = current.tally.step(step, f, when)) {
        current.out->lots.push_back(*r);
        current.out->taken.push_back(taken);
    }
}

} // namespace

Rerun rerun(const KeyLog &log, host::Headless &h, const std::vector<host::Key> &extra) {
    Rerun out;
    fresh::machine(log.adapter, log.mode);
    h.script.clear();
    for (const LoggedKey &k : log.keys) h.script.push_back({k.word, k.shift});
    h.script.insert(h.script.end(), extra.begin(), extra.end());
    h.next = 0;
    current = Current{&log, &h, Tally{}, &out};
    current.tally.run = log.run;
    app::watch(on_step);
    out.outcome = host::run(h, app::main);
    app::watch(nullptr);
    out.run = current.tally.run;
    current = Current{};
    return out;
}

} // namespace journal
