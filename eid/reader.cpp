// reader.cpp - the serial line to the tag reader: opened and set up, read a
// slice at a time, and opened again after it went away, if it is the same
// device.
#include "eid/eid.h"

#include "scale/scale.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace eid {

namespace {

constexpr int retry_ms = 1000;  // a device away is tried again this often
constexpr size_t slice = 256;   // read at most this much at a wake-up: a dozen lines

struct State {
    Settings settings;
    bool attached = false;
    scale::Device device;
    bool gone = false;          // lost for good (a pseudo-terminal): never opened again
    int fd = -1;
    int64_t next_try = -1;      // while away: when to try again (-1: at once)
    Parser parser;
    void (*listener)(const Tag &, int64_t) = nullptr;
};
State state;

bool configure(int fd, int baud) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    scale::raw_line(&t, baud, false);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    tcflush(fd, TCIFLUSH);
    return true;
}

int open_line(std::string *error, const scale::Device *known) {
    const int baud = state.settings.baud;
    return scale::open_serial(state.settings.device, [&](int fd) { return configure(fd, baud); }, error, known);
}

void lose_device(int64_t now) {
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    if (state.device.pty) state.gone = true;
    state.next_try = now + retry_ms;
    reset(state.parser, state.settings.format); // a line cut by the loss is no tag
}

} // namespace

bool attach(const Settings &s, std::string *error) {
    detach();
    unsigned speed = 0;
    if (!scale::baud_speed(s.baud, &speed)) {
        *error = "unsupported baud rate " + std::to_string(s.baud);
        return false;
    }
    auto *listener = state.listener;
    state.settings = s;
    const int fd = open_line(error, nullptr);
    if (fd < 0) {
        state = State{};
        state.listener = listener;
        return false;
    }
    state.attached = true;
    state.fd = fd;
    state.device = scale::device_of(fd);
    reset(state.parser, s.format);
    state.parser.ignored = 0;
    return true;
}

bool attached() { return state.attached; }

void detach() {
    if (state.fd >= 0) ::close(state.fd);
    auto *listener = state.listener;
    state = State{};
    state.listener = listener;
}

void listen(void (*listener)(const Tag &, int64_t)) { state.listener = listener; }

int wait_fd() { return state.attached ? state.fd : -1; }

void ready(short revents, int64_t now) {
    if (state.fd < 0) return;
    char buf[slice];
    const ssize_t n = ::read(state.fd, buf, sizeof buf);
    if (n > 0) {
        std::vector<Tag> tags;
        feed(state.parser, buf, size_t(n), tags);
        for (const Tag &t : tags)
            if (state.listener) state.listener(t, now);
        return; // what is left is read at the next wake-up, after the keys
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && !(revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    lose_device(now); // hung up, unplugged, or an end of file
}

int service(int64_t now) {
    if (!state.attached || state.fd >= 0 || state.gone) return -1;
    if (now >= state.next_try) {
        state.fd = open_line(nullptr, &state.device);
        if (state.fd >= 0) {
            reset(state.parser, state.settings.format);
            return -1;
        }
        state.next_try = now + retry_ms;
    }
    return int(state.next_try - now);
}

bool away() { return state.attached && state.fd < 0; }

long ignored() { return state.parser.ignored; }

} // namespace eid
