// follow.h - following a journal's key log: the weighing program kept at the
// operator's last key, told of new keys by inotify.
//
// At every change in the journal's folder the key log is read again (it
// holds one run only). When it goes on from the keys already typed, the new
// keys are typed; when it is another run (a new run, or another log), the
// program starts afresh on the log's adapter and mode and takes all of
// them. The view changes only when every whole key has been typed, so the
// pages never show a screen between the operator's; a log that is missing,
// cannot be read or is not a key log leaves the last view as it was, and a
// last line still torn waits until it is whole. The folder is only read.
#pragma once

#include "board/board.h"

#include <string>

namespace board::follow {

// Watch `dir` and catch up with its key log. False with a message when the
// folder cannot be watched or read.
bool start(const std::string &dir, std::string *error);
// The descriptor to poll for news.
int fd();
// Read the news and catch up; true when the view changed.
bool ready();
// What the pages show now.
const View &view();
// Keys typed into the program since it last started, and starts so far.
size_t typed();
// Stop watching and end the program.
void stop();

} // namespace board::follow
