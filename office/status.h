// status.h - kestavo-sync --status: every scale's last contact with the
// office, how late its last lot arrived and how far its journal was sent,
// from the database, for a monitoring check.
#pragma once

#include "office/pq.h"

#include <string>

namespace office {

// The table of every site and scale the office has heard from (or has a
// role for) into `out`; `stale` is set when one has not been heard from in
// `stale_minutes`.
pq::Status sync_status(pq::Connection &c, int stale_minutes, std::string &out, bool &stale, std::string *why);

} // namespace office
