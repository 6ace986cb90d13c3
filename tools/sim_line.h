// sim_line.h - what the simulators (kestavo-scale-sim, kestavo-eid-sim)
// share: the device's end of a pseudo-terminal, and their commands, a line
// each on standard input.
#pragma once

#include "cli/cli.h"
#include "cli/status.h"
#include "scale/scale.h"

#include <cerrno>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// A new pseudo-terminal: its master, not blocking, for the simulator; its
// slave set up raw at `baud` (7E1 with `seven_even`) as kestavo sets its
// own, and left open so the line lives while kestavo comes and goes; its
// path printed as a line on standard output. When none can be had the
// program ends with exit_status::failed.
inline void open_sim_line(int baud, bool seven_even, int *master, int *slave) {
    char path[256] = {};
    if (openpty(master, slave, path, nullptr, nullptr) != 0)
        cli::fail(std::string("openpty: ") + std::strerror(errno), exit_status::failed);
    termios t{};
    tcgetattr(*slave, &t);
    scale::raw_line(&t, baud, seven_even);
    tcsetattr(*slave, TCSANOW, &t);
    fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    std::printf("%s\n", path);
    std::fflush(stdout);
}

// `n` more bytes of standard input into `input`; each whole line in it,
// without its line end and trailing blanks, to `command`. False as soon as
// `command` is (quit).
inline bool take_commands(std::string &input, const char *data, size_t n,
                          const std::function<bool(const std::string &)> &command) {
    input.append(data, n);
    for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!command(line)) return false;
    }
    return true;
}
