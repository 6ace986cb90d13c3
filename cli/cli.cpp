// cli.cpp - the command-line parser and the options the programs share.
#include "cli/cli.h"
#include "cli/exits.h"
#include "cli/status.h"
#include "folder/follow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// Turns a command line into calls on the options a program declares, and prints the usage text
// from that same declaration. parse() comes first: it stores the program's name, which later
// messages start with, then hands each argument to an option's take() or to the operand function
// as it meets it. Those callbacks refuse a bad value through usage_error() or number(), which end
// the process, so nothing returns an error to the caller. The display options only store their
// values; check_display() judges adapter and mode together afterwards.
const char *program = "kestavo"; // for the messages, set by parse()

std::string spelled(const Option &o) { return std::string(o.name) + (o.value ? std::string(" ") + o.value : ""); }

// The program's exit statuses, a row each: the status, then when, wrapped
// to 80 columns under itself.
std::string exits_text(const std::vector<Exit> &exits) {
    // The text column starts at 7 and a line holds at most 79 characters, its indent included;
    // resize() pads "  2" out to that column.
    constexpr size_t indent = 7, width = 79;
    std::string out = "exit status:\n";
    for (const Exit &e : exits) {
        std::string line = "  " + std::to_string(e.status);
        line.resize(indent, ' ');
        size_t start = 0; // where the row's last line starts in `line`
        const std::string_view when = e.when;
        for (size_t at = 0; at < when.size();) {
            const size_t end = std::min(when.find(' ', at), when.size());
            const std::string_view word = when.substr(at, end - at);
            // Break only when the line already holds a word, so a word too long for the width
            // stays whole on its own line instead of leaving an empty one.
            if (line.size() > start + indent && line.size() - start + 1 + word.size() > width) {
                line += "\n" + std::string(indent, ' ');
                // Points at the new line's first indent space, so the length measured from `start`
                // counts the indent here as on the first line.
                start = line.size() - indent;
            } else if (line.size() > start + indent) {
                line += ' ';
            }
            line += word;
            at = end + 1;
        }
        out += line + "\n";
    }
    return out;
}

// These two have no take(): they serve the usage text and the name comparison, and parse() makes
// copies that can act.
const Option help_option{"--help", nullptr, "show this text and exit", nullptr};
const Option version_option{"--version", nullptr, "show the name and version and exit", nullptr};

} // namespace

const char *version() { return KESTAVO_VERSION; }

const char *name() { return program; }

void say(const std::string &message) { std::fprintf(stderr, "%s: %s\n", program, message.c_str()); }

void usage_error(const std::string &message) {
    std::fprintf(stderr, "%s: %s (try --help)\n", program, message.c_str());
    std::exit(exit_status::refused);
}

void fail(const std::string &message) { fail(message, exit_status::refused); }

void fail(const std::string &message, int status) {
    say(message);
    std::exit(status);
}

// Options without help text are skipped here but still accepted by parse(). The exit statuses are
// looked up by the program's name and left out when it has no table.
std::string usage(const Program &p) {
    std::vector<const Option *> all;
    for (const Option &o : p.options)
        if (!o.help.empty()) all.push_back(&o);
    all.push_back(&help_option);
    all.push_back(&version_option);
    size_t width = 0;
    for (const Option *o : all) width = std::max(width, spelled(*o).size());
    // With "--adapter NAME" (14 characters) the longest, help starts after 18 columns: two before
    // the name, two after it.
    width += 4; // two spaces before, at least two after

    std::string out = std::string("usage: ") + p.name + " " + p.synopsis + "\n\n" + p.about + "\noptions:\n";
    for (const Option *o : all) {
        std::string line = "  " + spelled(*o);
        line.resize(width, ' ');
        for (char c : o->help) {
            line += c;
            if (c == '\n') line += std::string(width, ' ');
        }
        out += line + "\n";
    }
    if (*p.after) out += std::string("\n") + p.after;
    if (const std::vector<Exit> *exits = exits_of(p.name)) out += "\n" + exits_text(*exits);
    return out;
}

void parse(const Program &p, int argc, char **argv) {
    // Only the pointer is kept, so the name must outlive every later message.
    program = p.name;
    Option help = help_option, version_shown = version_option;
    help.take = [&](const char *) {
        std::fputs(usage(p).c_str(), stdout);
        std::exit(exit_status::ok);
    };
    version_shown.take = [&](const char *) {
        std::printf("%s %s\n", p.name, version());
        std::exit(exit_status::ok);
    };
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // A lone "-" is an operand. With dashed_operands "-5" is one too, while "--5" is still
        // looked up as an option.
        if (options_end || !a.starts_with("-") || a == "-" || (p.dashed_operands && !a.starts_with("--"))) {
            if (!p.operand) usage_error("unexpected argument " + a);
            p.operand(argv[i]);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const Option *o = name == help_option.name ? &help : name == version_option.name ? &version_shown : nullptr;
        // Runs after the built-in names, so a program's own option called --help or --version
        // would replace the built-in one.
        for (const Option &c : p.options)
            if (name == c.name) o = &c;
        if (!o) usage_error("unknown option " + name);
        if (!o->value) {
            if (eq != std::string::npos) usage_error(name + " takes no value");
            o->take(nullptr);
        } else if (eq != std::string::npos) {
            // Points into argv itself, so the value stays valid after parse() returns. "--mode="
            // passes an empty string, which number() refuses.
            o->take(argv[i] + eq + 1);
        } else {
            if (i + 1 >= argc) usage_error(name + " needs a value");
            // The next argument is taken whatever it looks like: in "--mode --help" the value is
            // "--help".
            o->take(argv[++i]);
        }
    }
}

void readable_folder(const std::string &dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) fail(dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) fail(dir + ": not a directory");
    // Reading lists the folder's names; search permission is needed as well to open what is in it.
    if (access(dir.c_str(), R_OK | X_OK) != 0) fail(dir + ": cannot read it: " + std::strerror(errno));
}

int stop_signals() {
    std::string why;
    const int fd = folder::stop_signals(&why);
    if (fd < 0) fail(why);
    return fd;
}

long number(const char *option, const char *value, long lo, long hi) {
    char *end = nullptr;
    // strtol() reports overflow through errno but does not clear it on success, so an old error
    // would refuse a good number.
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    // The empty string needs its own test, since there `*end` is already the terminator; `*end`
    // catches a tail such as "12x".
    if (!*value || *end || errno || v < lo || v > hi)
        usage_error(std::string(option) + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

// The callback holds a reference to `d`, which must therefore outlive the returned option.
Option adapter_option(Display &d, const char *host_default) {
    return {"--adapter", "NAME",
            std::string("the display adapter: mda, cga, ega-mono, ega,\nvga-mono or vga (default ") + host_default + ")",
            [&d](const char *v) {
                pc::Adapter kind;
                if (!pc::adapter_from_name(v, &kind)) usage_error(std::string("unknown adapter ") + v);
                d.adapter = kind;
            }};
}

Option mode_option(Display &d) {
    // The limit of 255 keeps the mode whole when check_display() narrows it to uint8_t.
    return {"--mode", "N", "the display mode at start (default 3; 7 on mda\nand the monochrome displays)",
            [&d](const char *v) { d.mode = int(number("--mode", v, 0, 255)); }};
}

int start_mode(const Display &d, pc::Adapter kind) { return d.mode >= 0 ? d.mode : pc::is_mono(kind) ? 7 : 3; }

// Call it after parse(): --adapter and --mode may come in either order, so neither callback can
// judge the pair.
void check_display(const Display &d) {
    const pc::Adapter kind = d.adapter.value_or(pc::Adapter::vga_colour);
    const int mode = start_mode(d, kind);
    if (!pc::shows(kind, uint8_t(mode)))
        fail(std::string("the ") + pc::adapter_name(kind) + " adapter cannot show mode " + std::to_string(mode));
}

} // namespace cli
