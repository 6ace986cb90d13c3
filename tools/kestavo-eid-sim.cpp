// kestavo-eid-sim - an EID tag reader on a pseudo-terminal, for trying
// kestavo --eid without a reader and for the tests. It prints the device's
// path as its first line, then sends a tag's line for every number typed on
// standard input, in the chosen format; other lines send repeats, noise, a
// cut line, a power-on, a flood, or take the reader away. Each command is
// said back on standard output once its bytes are on the line.
#include "cli/cli.h"
#include "cli/status.h"
#include "eid/eid.h"
#include "eid_options.h"
#include "scale/scale.h"
#include "scale_options.h"
#include "sim_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

eid::Format format = eid::Format::allflex;
bool tiris = false; // allflex: the TIRIS-style line
int baud = 9600;
int master = -1, slave = -1;
long dropped = 0; // bytes nobody read

// The reader's end of a new line; its path printed.
void open_line() { open_sim_line(baud, false, &master, &slave); }

void close_line() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
}

// The line a reader of the format sends for `number` (15 digits).
std::string tag_line(const std::string &number) {
    const std::string code = number.substr(0, 3), id = number.substr(3);
    if (format == eid::Format::decimal) return number + "\r\n";
    if (tiris) return "LA 00000 0 " + code + " " + id + "\r\n";
    return "LA " + code + " " + id + "\r\n";
}

// Bytes onto the line: what the other end does not take within a tenth of
// a second is dropped, as on a serial line with nobody reading.
void send(const std::string &s) {
    if (master < 0) return;
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(master, s.data() + done, s.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd p{master, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) break;
    }
    dropped += long(s.size() - done);
}

// 15 digits, or 3 and 12 with a space between: the tag's number.
bool number_of(const std::string &word, std::string *number) {
    std::string n = word;
    if (n.size() == 16 && n[3] == ' ') n.erase(3, 1);
    if (!eid::valid_number(n)) return false;
    *number = n;
    return true;
}

void sleep_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// COUNT lines at RATE a second: tags of 50 numbers from BASE in turn, every
// tenth followed by a line of noise.
void flood(long rate, long count, const std::string &base) {
    const int64_t start = now_ms();
    const long long first = std::atoll(base.substr(3).c_str());
    for (long i = 0; i < count; i++) {
        std::string id = std::to_string(first + i % 50);
        id = std::string(12 - std::min<size_t>(12, id.size()), '0') + id;
        send(tag_line(base.substr(0, 3) + id) + (i % 10 == 9 ? "LA 98x 00000\r\n" : ""));
        const int64_t due = start + (i + 1) * 1000 / rate;
        const int64_t left = due - now_ms();
        if (left > 0) sleep_ms(long(left));
    }
}

// One line from standard input. False on quit.
bool command(const std::string &line) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::string number;
    if (line == "quit") return false;
    if (number_of(line, &number)) {
        send(tag_line(number));
    } else if (first == "repeat") {
        long n = 0;
        std::string rest;
        words >> n >> std::ws;
        std::getline(words, rest);
        if (n < 1 || n > 100000 || !number_of(rest, &number)) {
            std::fprintf(stderr, "kestavo-eid-sim: repeat N NUMBER\n");
            return true;
        }
        for (long i = 0; i < n; i++) send(tag_line(number));
    } else if (line == "noise") {
        send(std::string("\x7f#@!\r\nLA 9\n\xff\x01 12\rLA 982 0000000000001x\r\n", 40));
    } else if (line == "cut") {
        send(tag_line("982000001088420").substr(0, 10) + "\r\n");
    } else if (line == "power") {
        send("\x02\r\n");
    } else if (line == "industrial") {
        send("LR 0006 0000000018514348\r\n");
    } else if (first == "flood") {
        long rate = 0, count = 0;
        std::string base;
        words >> rate >> count >> base;
        if (rate < 1 || rate > 100000 || count < 1 || count > 10000000 || !number_of(base, &number)) {
            std::fprintf(stderr, "kestavo-eid-sim: flood RATE COUNT NUMBER\n");
            return true;
        }
        flood(rate, count, number);
    } else if (line == "away") {
        close_line();
    } else if (line == "back") {
        if (master < 0) open_line();
    } else {
        if (!line.empty()) std::fprintf(stderr, "kestavo-eid-sim: unknown command \"%s\"\n", line.c_str());
        return true;
    }
    if (master >= 0) tcdrain(master);
    std::printf("sent %s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    cli::parse({"kestavo-eid-sim", "[options]",
                "An EID tag reader on a pseudo-terminal: prints the device's path, then\n"
                "for each line on standard input sends: a tag's line for a number\n"
                "(982000001088420 or 982 000001088420); \"repeat N NUMBER\" its line N\n"
                "times, as a stick reader held on a tag; \"noise\"; \"cut\" a line cut\n"
                "short; \"power\" the STX a reader sends at power-on; \"industrial\" a\n"
                "tag that is no animal's; \"flood RATE COUNT NUMBER\" COUNT lines at\n"
                "RATE a second (50 tags from NUMBER in turn, every tenth followed by\n"
                "noise); \"away\"\n"
                "the reader gone (the line hung up); \"back\" a new line, its path\n"
                "printed; \"quit\". Each is said back, \"sent LINE\", once sent.\n",
                {{"--format", "FORMAT", "allflex (the default) or decimal",
                  [&](const char *v) { format = eid_format_value("--format", v); }},
                 {"--tiris", nullptr, "allflex: the TIRIS-style line (LA 00000 0 982 ...)", [&](const char *) { tiris = true; }},
                 {"--baud", "N", "the line's speed (default 9600)",
                  [&](const char *v) { baud = scale_baud_value("--baud", v); }}}},
               argc, argv);
    open_line();
    std::string input;
    for (;;) {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return exit_status::ok; // end of input: as quit
        if (!take_commands(input, buf, size_t(n), command)) return exit_status::ok;
        // What kestavo writes (nothing) is read and dropped, so the line never fills.
        if (master >= 0) {
            char sink[256];
            while (::read(master, sink, sizeof sink) > 0) {
            }
        }
    }
}
