// cli.h - the command line of every kestavo program: a program declares its
// options, and parse() reads argv against them. --help (the usage on
// standard output) and --version (name and version, one line) end the
// program with status 0; an unknown option, a missing or refused value or
// an argument the program takes none of is one line on standard error,
// "NAME: what (try --help)", and status 2.
#pragma once

#include "pc/pc.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The project's version ("1.1"), the one the package and the manual carry.
const char *version();

struct Option {
    const char *name;  // "--adapter"
    const char *value; // its value's name in the usage ("NAME"); nullptr: no value
    std::string help;  // its text in the usage; each '\n' starts another line;
                       // empty: left out of it (an old name, kept to be refused)
    // Called with the value (nullptr for an option without one); refuses a
    // value with usage_error().
    std::function<void(const char *value)> take;
};

struct Program {
    const char *name;     // "kestavo-replay"
    const char *synopsis; // after the name on the usage line: "[options] [KEYS...]"
    const char *about;    // what the program does, before the options
    std::vector<Option> options;
    // Called for each argument that is no option, in order (an argument
    // after "--" is none); empty: the program takes no such arguments.
    std::function<void(const char *)> operand = {};
    const char *after = ""; // after the options: operands, formats (the exit
                            // statuses follow, from the program's table)
    // Whether an argument with one dash ("-5") is an operand; else it is an
    // unknown option. Options have two.
    bool dashed_operands = false;
};

// Reads the arguments against `p`'s options, "--name value" or
// "--name=value", in order; ends the program for --help, --version and a
// bad command line. The program's name is kept for the messages below.
void parse(const Program &p, int argc, char **argv);

// The usage text --help prints.
std::string usage(const Program &p);

// The program's name as parse() keeps it ("kestavo" until then): the one
// name of its messages, and the name it gives itself to others (the
// database's application_name).
const char *name();
// "NAME: message" on standard error; the program goes on.
void say(const std::string &message);

// "NAME: message (try --help)" on standard error, status 2.
[[noreturn]] void usage_error(const std::string &message);
// "NAME: message" on standard error, status 2 (or `status`).
[[noreturn]] void fail(const std::string &message);
[[noreturn]] void fail(const std::string &message, int status);

// For the programs that follow a journal's folder: fail() unless `dir` is
// a folder this process can read ("DIR: not a directory", ...).
void readable_folder(const std::string &dir);
// folder::stop_signals (folder/follow.h), or fail() when the descriptor
// cannot be made.
int stop_signals();

// A whole number from lo to hi, else usage_error("OPTION needs a number ...").
long number(const char *option, const char *value, long lo, long hi);

// The display the emulated PC starts with, as --adapter NAME and --mode N
// give it: no adapter for the host's own choice, mode -1 for the adapter's
// home mode (7 on the monochrome displays, else 3).
struct Display {
    std::optional<pc::Adapter> adapter;
    int mode = -1;
};
// The two options, with their usage; `host_default` tells in the usage
// which adapter is taken without --adapter.
Option adapter_option(Display &d, const char *host_default);
Option mode_option(Display &d);
// The mode `d` starts in on adapter `kind`.
int start_mode(const Display &d, pc::Adapter kind);
// Fails ("the cga adapter cannot show mode 7") when the adapter, or the
// VGA where none is given, cannot show the mode (asked of the PC, which
// stays as it is).
void check_display(const Display &d);

} // namespace cli
