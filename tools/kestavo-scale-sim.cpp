// kestavo-scale-sim - a scale indicator on a pseudo-terminal, for trying
// kestavo --scale without a scale and for the tests. It prints the device's
// path as its first line, then acts as an indicator of the chosen format:
// it answers polls, or streams ten frames a second. Lines on standard input
// set what it shows; each is said back, "shown LINE", once it is on the line.
#include "cli/cli.h"
#include "cli/status.h"
#include "scale/scale.h"
#include "scale_options.h"
#include "sim_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What the indicator shows.
struct Shown {
    long digits = 0;    // the weight without its point
    int decimals = 0;
    bool negative = false, motion = false, over = false, under = false, net = false, kg = false;
    bool silent = false;
};

scale::Format format = scale::Format::sma;
Shown shown;
int master = -1;
std::vector<std::string> unsaid; // commands taken, not yet said back

// Say back the commands taken: their state is what the line now gives.
void say_shown() {
    for (const std::string &line : unsaid) std::printf("shown %s\n", line.c_str());
    std::fflush(stdout);
    unsaid.clear();
}

// The weight with its point, right-justified in `width` characters.
std::string weight_text(int width, bool sign) {
    std::string s = std::to_string(shown.digits);
    if (shown.decimals) {
        while (int(s.size()) <= shown.decimals) s = "0" + s;
        s.insert(s.size() - size_t(shown.decimals), ".");
    }
    if (sign && shown.negative) s = "-" + s;
    while (int(s.size()) < width) s = " " + s;
    return s.substr(s.size() - size_t(width));
}

std::string zero_padded(long v, int width) {
    std::string s = std::to_string(v);
    while (int(s.size()) < width) s = "0" + s;
    return s.substr(s.size() - size_t(width));
}

std::string frame() {
    switch (format) {
    case scale::Format::sma: {
        const char s = shown.over ? 'O' : shown.under ? 'U' : ' ';
        return std::string("\n") + s + '1' + (shown.net ? 'N' : 'G') + (shown.motion ? 'M' : ' ') + ' ' +
               weight_text(10, true) + (shown.kg ? "kg " : "lb ") + "\r";
    }
    case scale::Format::toledo: {
        const int point = std::min(2 + shown.decimals, 7);
        std::string f = "\x02";
        f += char(0x20 | 0x08 | point); // counting by ones
        f += char(0x20 | (shown.net ? 0x01 : 0) | (shown.negative ? 0x02 : 0) | (shown.over || shown.under ? 0x04 : 0) |
                  (shown.motion ? 0x08 : 0) | (shown.kg ? 0x10 : 0));
        f += char(0x20);
        f += zero_padded(shown.digits, 6) + "000000\r";
        unsigned sum = 0;
        for (unsigned char c : f) sum += c;
        return f + char((0x80 - (sum & 0x7F)) & 0x7F);
    }
    case scale::Format::rice_lake: {
        const char status = shown.over || shown.under ? 'O' : shown.motion ? 'M' : ' ';
        return std::string("\x02") + (shown.negative ? '-' : ' ') + weight_text(7, false) + (shown.kg ? 'K' : 'L') +
               (shown.net ? 'N' : 'G') + status + "\r\n";
    }
    case scale::Format::cardinal: {
        std::string w = zero_padded(shown.digits, 6);
        if (shown.decimals) w.insert(w.size() - size_t(shown.decimals), ".");
        const char *status = shown.over ? "OC" : shown.under ? "BZ" : shown.motion ? "MO" : "  ";
        return std::string(shown.negative ? "-" : " ") + w + (shown.kg ? "kg" : "lb") + (shown.net ? 'N' : 'G') +
               status + "\r";
    }
    }
    return {};
}

void send(const std::string &s) {
    // Nobody reading: what does not fit is dropped, as on a line.
    if (::write(master, s.data(), s.size()) < 0 && errno != EAGAIN) cli::say(std::string("write: ") + std::strerror(errno));
}

// A number sets a stable gross weight.
bool set_weight(const std::string &line) {
    size_t i = 0;
    const bool negative = !line.empty() && line[0] == '-';
    if (negative) i++;
    long digits = 0;
    int decimals = -1;
    bool any = false;
    for (; i < line.size(); i++) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
            if (digits > 99999999) return false;
            digits = digits * 10 + (c - '0');
            any = true;
            if (decimals >= 0) decimals++;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (!any || decimals > 5) return false;
    shown.digits = digits;
    shown.decimals = decimals < 0 ? 0 : decimals;
    shown.negative = negative;
    shown.motion = shown.over = shown.under = shown.net = false;
    return true;
}

// One line from standard input. False on quit.
bool command(const std::string &line) {
    if (line == "quit") return false;
    if (line == "motion") shown.motion = true;
    else if (line == "stable") shown.motion = false;
    else if (line == "over") shown.over = true, shown.under = false;
    else if (line == "under") shown.under = true, shown.over = false;
    else if (line == "net") shown.net = true;
    else if (line == "gross") shown.net = false;
    else if (line == "kg") shown.kg = true;
    else if (line == "lb") shown.kg = false;
    else if (line == "silent") shown.silent = true;
    else if (line == "noise") send(std::string("\x02\x7f#@!\n\r 12\x05 Z\x02-  9\n?\rGG\x01\xff lb", 29));
    else if (line.empty() || !set_weight(line)) {
        if (!line.empty()) cli::say("unknown command \"" + line + "\"");
        return true;
    } else {
        shown.silent = false;
    }
    unsaid.push_back(line);
    // A polled indicator's next answer is of the new state, and a silent one
    // sends nothing: said at once. A streaming one says it with its next frame.
    if (!scale::continuous(format) || shown.silent) say_shown();
    return true;
}

// Polls from the host: sma <LF>W<CR> (other commands <LF>?<CR>), cardinal ENQ.
void answer(std::string &asked) {
    if (format == scale::Format::cardinal) {
        for (char c : asked)
            if (c == 0x05 && !shown.silent) send(frame());
        asked.clear();
        return;
    }
    for (;;) {
        const size_t lf = asked.find('\n');
        if (lf == std::string::npos) {
            asked.clear();
            return;
        }
        const size_t cr = asked.find('\r', lf);
        if (cr == std::string::npos) {
            asked.erase(0, lf);
            return;
        }
        const std::string cmd = asked.substr(lf + 1, cr - lf - 1);
        asked.erase(0, cr + 1);
        if (!shown.silent) send(cmd == "W" ? frame() : "\n?\r");
    }
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv) {
    int baud = 9600;
    cli::parse({"kestavo-scale-sim", "[options]",
                "A scale indicator on a pseudo-terminal: prints the device's path, then\n"
                "answers polls (sma, cardinal) or sends ten frames a second (toledo,\n"
                "rice-lake). Lines on standard input set what it shows: a weight\n"
                "(1234, 1234.5), motion, stable, over, under, net, gross, kg, lb,\n"
                "noise, silent, quit. Each is said back on standard output, \"shown\n"
                "LINE\", once the line gives it: at once when polled, with the next\n"
                "frame sent when streaming.\n",
                {{"--format", "FORMAT", "sma (the default), toledo, rice-lake or cardinal",
                  [&](const char *v) { format = scale_format_value("--format", v); }},
                 {"--baud", "N", "the line's speed (default 9600)",
                  [&](const char *v) { baud = scale_baud_value("--baud", v); }}}},
               argc, argv);
    int slave = -1;
    open_sim_line(baud, scale::seven_bits(format), &master, &slave);

    const bool streams = scale::continuous(format);
    int64_t next_frame = now_ms();
    std::string input, asked;
    for (;;) {
        int timeout = -1;
        if (streams) timeout = int(std::max<int64_t>(next_frame - now_ms(), 0));
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return exit_status::failed;
        if (fds[0].revents) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) return exit_status::ok; // end of input: as quit
            if (!take_commands(input, buf, size_t(n), command)) return exit_status::ok;
        }
        if (fds[1].revents & POLLIN) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0 && !streams) {
                asked.append(buf, size_t(n));
                answer(asked);
            }
        }
        if (streams && now_ms() >= next_frame) {
            if (!shown.silent) {
                send(frame());
                say_shown();
            }
            next_frame += 100;
            if (next_frame < now_ms()) next_frame = now_ms() + 100;
        }
    }
}
