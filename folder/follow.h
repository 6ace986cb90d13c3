// follow.h - the one follower of a journal's folder, for the programs that
// act on what kestavo writes there (kestavo-ticket, kestavo-board,
// kestavo-sync): each keeps only what it does with a record.
//
//   folder::Follow f;
//   f.dir = dir;
//   f.stop_fd = cli::stop_signals();           // TERM, INT, HUP, QUIT
//   f.say = [](const std::string &l) { ... };  // "PROGRAM: l" on standard error
//   f.files = {{"lots.csv", [&](const folder::News &n) { ... }}};
//   f.round = [&] { ...; return folder::go_on; };
//   return folder::follow(f);
//
// inotify watches each file asked for (so a program is woken by the files
// it reads alone: one that reads lots.csv is not woken by each key written
// to keys.log) and the folder for names made, moved and removed. The folder
// is followed by its name: moved aside or removed, and made again, the new
// one is followed (the folder above is watched while it is gone). A file
// asked for with its lines is read on from an offset (folder/tail.h); the
// others are only said to have changed. A file that cannot be read is said
// once, and once when it can be again. Every signal of the stop
// descriptor ends the follower the same way, with exit_status::ok; a wait
// or a watch that fails ends it with exit_status::internal, said once.
#pragma once

#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace folder {

// What the follower tells a program of one of its files.
struct News {
    enum Kind {
        appended,  // `lines`: whole lines added since those given before
        restarted, // `lines`: the file's lines from its start; it is another file than before (replaced, cut
                   // shorter, rewritten, or made again after it or its folder was gone)
        missing,   // there is none by its name (not made yet, removed, or its folder gone)
        refused,   // it cannot be read: `why` (not a regular file, too large, a line too long)
        changed,   // (a file asked for without its lines) it may have changed: read it again
    };
    Kind kind;
    std::string_view lines;
    std::string_view why;
    // More of the file waits than one slice took: it comes in the next
    // round, after the program's round (and, for the board, its clients).
    bool behind = false;
};

struct File {
    std::string name;                          // in the folder: lots.csv
    std::function<void(const News &)> news;
    bool lines = true;                         // read on by offset; false: only told `changed`
};

// What a program's callback returns: go on, or end with that status.
constexpr int go_on = -1;

struct Follow {
    std::string dir;
    std::vector<File> files;
    int stop_fd = -1;                              // readable once the program is to end (a signalfd)
    std::function<void(const std::string &)> say;  // a line for standard error
    // The folder is gone (false), or there again (true; its files come next,
    // read from their start).
    std::function<void(bool there)> folder;
    // After each round in which news came, a folder came or went, or the
    // program's wait ran out: go_on, or the status to end with.
    std::function<int()> round;
    // Asked before each wait: the longest it may last in milliseconds (-1:
    // until news). For a timer of the program's own (a retry, a heartbeat).
    std::function<int()> wait_ms;
    // Descriptors the program waits on besides the follower's (the board's
    // web server): added before each wait, handed back after it with their
    // revents; a status to end with, or go_on.
    std::function<void(std::vector<pollfd> &)> poll_add;
    std::function<int(const pollfd *, size_t)> poll_done;
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT blocked and delivered instead through
// the descriptor returned (a non-blocking signalfd, the stop descriptor of
// a Follow), and SIGPIPE ignored: every follower ends the same way on each.
// -1 with `why` when the descriptor cannot be made.
int stop_signals(std::string *why);

// Follow `f` until its stop descriptor is readable (exit_status::ok) or a
// callback ends it; each file is read (or told changed) once at the start.
// exit_status::refused, said, when the folder cannot be watched at the
// start; exit_status::internal, said, when a wait or inotify fails.
int follow(const Follow &f);

} // namespace folder
