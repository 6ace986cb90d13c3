// chained.h - a journal's lots.csv written as kestavo writes it since the
// chain: the journal's id made, each record with its hash, by the
// journal's own writer, with events.log's start before them. A record's
// ticket, when 0, is the one after the record before it.
#pragma once

#include "journal/chain.h"
#include "journal/csvlog.h"
#include "journal/events.h"
#include "journal/lots.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace chained {

// The journal's id made, events.log begun with a start, and lots.csv made
// anew with its hash column: `log` ready for records.
inline void begin_lots(const std::string &dir, journal::CsvLog &log) {
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    std::string id, why;
    ASSERT_TRUE(journal::make_journal_id(dir_fd, dir, id, &why)) << why;
    journal::CsvLog events;
    ASSERT_TRUE(events.found(dir + "/" + journal::events_name, {}, &why)) << why;
    events.ready(dir_fd, journal::events_header(), journal::chain_start(id, journal::events_name));
    events.append(journal::event_line({1, journal::local_time(std::time(nullptr)), "start", "adapter vga mode 3", 0, ""}));
    events.close();
    ASSERT_TRUE(log.found(dir + "/" + journal::lots_name, {}, &why)) << why;
    log.ready(dir_fd, journal::lots_header(), journal::chain_start(id, journal::lots_name));
    ::close(dir_fd);
}

inline void write_lots(const std::string &dir, const std::vector<journal::LotRecord> &lots) {
    journal::CsvLog log;
    begin_lots(dir, log);
    int ticket = 0;
    for (journal::LotRecord r : lots) {
        if (!r.ticket) r.ticket = ticket + 1; // the journal's serial
        ticket = r.ticket;
        log.append(journal::lot_line(r));
    }
    log.close();
}

} // namespace chained
