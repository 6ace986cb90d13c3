// follow.h - following a journal's key log: the weighing program kept at the
// operator's last key, told of new keys by inotify.
//
// The key log is read on from where the last read ended: only the keys
// added since are typed, so a key costs the same at any hour of the day.
// When the log is replaced (another inode), or no longer holds what was
// read of it (cut shorter, or written over in place: its last bytes taken
// are compared at each read), the program starts afresh on the log's
// adapter and mode and takes all of its keys; a torn last line that is cut
// off is only dropped. The view changes only when every whole key in the
// log has been typed, so the pages never show a screen between the
// operator's; a last line still torn waits until it is whole. Each lot
// lots.csv records is checked against the figures: a log that does not
// give it is read again from its start, and one that still does not marks
// the view lost. The log is opened without blocking and read only when it
// is a regular file, and a line longer than any line of a key log is a
// fault of the log, not a reason to hold more of it. A log that cannot be
// read or is not a key log, or a folder gone, marks the view lost (its
// figures stand, stale); a log that goes missing, or the folder moved
// aside or removed and made again under its name (inotify on the folder
// above it), gives what a board started afresh on the folder shows. The
// view says whether a kestavo has the journal now (its lock). The folder
// is only read. The view's notices come from the folder's other files
// (notices.h), read on at news of one of them.
#pragma once

#include "board/board.h"

#include <string>

namespace board::follow {

// Longer than any line a key log holds (its header included).
constexpr size_t max_line = 128;
// Bytes of the log taken in one go before the loop serves its clients again.
constexpr size_t read_slice = 256 * 1024;

// Watch `dir` and catch up with its key log. False with a message when the
// folder cannot be watched.
bool start(const std::string &dir, std::string *error);
// The descriptor to poll for news.
int fd();
// Read the news and catch up; true when the view changed. With `behind()`
// the log holds more than one slice could take: call again soon, without
// waiting for news.
bool ready();
bool behind();
// A timer to poll besides fd(): a notice falls due by the clock (a zero
// check 15 minutes ago); then tick(), true when the view changed.
int timer();
bool tick();
// Look again whether a kestavo has the journal (and at everything else);
// true when the view changed. The folder tells of a kestavo that starts
// or ends through its key log (opened, closed), but not always in time to
// see its lock: the server looks again at each heartbeat and request.
bool check();
// What the pages show now.
const View &view();
// Keys typed into the program since it last started.
size_t typed();
// Stop watching and end the program.
void stop();

} // namespace board::follow
