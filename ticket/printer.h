// printer.h - where tickets go, and handing one over.
//
// A target is `escpos:DEVICE` (a receipt printer's device, written as it
// is: never created), `escpos:tcp:HOST:PORT` (a receipt printer's raw TCP
// port, 9100 on most), `cups:QUEUE` (a queue of the CUPS that libcups
// finds: CUPS_SERVER, else the client.conf's, else the local one; sent as
// PDF) or `pdf:FOLDER` (one PDF file per print in FOLDER).
//
// Handing a print over goes in two steps, so that the caller can write
// down that it is about to print between them: first the printer is
// reached (the device opened, the connection made, the queue found
// accepting and not stopped, the folder there); when it cannot be, no
// byte has gone and the print is `away`. Then `handing_over` is called,
// and the bytes go: `taken` once the printer has them all (the device
// written and closed, the connection closed cleanly, the CUPS job
// completed, the PDF renamed to its name); `not_sent` when it certainly
// has none of them (the connection closed or reset before the printer
// acknowledged a byte, nothing written to the device, the PDF never given
// its name, the CUPS job cancelled before it was processed); else
// `failed`: some of it may have printed.
//
// An escpos: device is a character device (or a FIFO) opened and written
// without blocking; every wait, for a device, a connection or a job, has
// its time limit and ends at once when the program is told to stop.
#pragma once

#include <functional>
#include <string>

namespace ticket {

struct Target {
    enum Kind { escpos_device, escpos_tcp, cups, pdf } kind = pdf;
    std::string where; // the device, the queue, the folder; HOST for tcp
    std::string port;  // tcp only
    bool takes_pdf() const { return kind == cups || kind == pdf; }
};

// TARGET from the command line. False with `why` for an unknown kind, a
// target missing its part, or one this build cannot print to.
bool parse_target(const std::string &text, Target &t, std::string *why);

// One print's bytes (ESC/POS, or PDF for cups and pdf) and, for pdf, the
// names its file may take, in order: `name` (if not empty) then `numbered`
// with -1, -2, ... (or from -2 when `name` is `numbered` itself), the first
// that no file has.
struct Handover {
    std::string bytes;
    std::string title; // the job's title (CUPS), the id and what it is
    std::string name, numbered;
};

enum class Outcome { taken, away, not_sent, failed };

// At the start: false with `why` for a target that can never be printed to
// (a regular file or a folder at an escpos: device's path; a queue the CUPS
// server says it has not). One away for now (a device unplugged, a server
// not reached) passes.
bool check_target(const Target &t, std::string *why);

// A pdf: folder's hidden files of prints cut short before they were named
// (.R2-000146-reprint.AbC123) removed, each said; called by whoever holds
// the print lock. Nothing for the other targets.
void remove_leftovers(const Target &t, const std::string &scale, const std::function<void(const std::string &)> &said);

// Hand `h` over to `t`. `job` is set to the CUPS job id or the PDF's file
// name when taken; `why` says what went wrong otherwise. When
// `handing_over` returns false nothing is sent and the outcome is failed.
// A readable `stop` (the program's signals; -1 for none) ends any wait:
// the print is then failed (or not_sent, as above).
Outcome hand_over(const Target &t, const Handover &h, const std::function<bool()> &handing_over, int stop,
                  std::string &job, std::string *why);

} // namespace ticket
