// indicator.cpp - the serial line to the indicator: opening and setting it
// up, reading frames as they come, asking for a weight, and opening the
// device again after it went away, if it is the same device.
#include "scale/scale.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace scale {

void line_termios(const Settings &s, termios *t) { raw_line(t, s.baud, seven_bits(s.format)); }

namespace {

constexpr int answer_ms = 1000;   // a polled indicator answers within this
constexpr int fresh_ms = 1000;    // the oldest frame that may be taken
constexpr int settle_ms = 3000;   // how long F2 waits for motion to settle
constexpr int reask_ms = 100;     // a polled scale in motion is asked again after this

struct State {
    Settings settings;
    bool attached = false;
    Device identity;
    bool gone = false;            // lost for good: never opened again
    int fd = -1;
    Parser parser;
    Reading latest;
    int64_t latest_at = -1;       // when `latest` arrived; -1: none yet
    // Taking a weight.
    bool taking = false;
    int width = 0;
    int64_t started = 0, asked = 0, ask_again = -1;
    std::string result;
    // A zero check is taken as a weight is, judged by judge_zero.
    bool zero = false, zero_ok = false;
    Reading zero_reading;
};
State state;

bool configure(int fd, const Settings &s) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    line_termios(s, &t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // A line that cannot take 7 data bits with parity (a pseudo-terminal
        // keeps 8) is refused as a whole; it still serves, the parity bit
        // being stripped here, when all else was set.
        termios got{};
        const tcflag_t framing = CSIZE | PARENB | PARODD;
        if (tcgetattr(fd, &got) != 0 || (got.c_cflag & ~framing) != (t.c_cflag & ~framing) ||
            got.c_iflag != t.c_iflag || got.c_lflag != t.c_lflag || got.c_oflag != t.c_oflag ||
            cfgetispeed(&got) != cfgetispeed(&t))
            return false;
    }
    tcflush(fd, TCIOFLUSH);
    return true;
}

// Open the device; the reason in `error` when it cannot be used. With `known`,
// only the device it names (nothing is set on any other).
int open_device(const Settings &s, std::string *error, const Device *known = nullptr) {
    return open_serial(s.device, [&](int fd) { return configure(fd, s); }, error, known);
}

void lose_device() {
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    if (state.identity.pty) state.gone = true;
    state.latest_at = -1;
    reset(state.parser, state.settings.format);
}

bool reopen() {
    if (state.fd >= 0) return true;
    if (state.gone) return false;
    state.fd = open_device(state.settings, nullptr, &state.identity);
    reset(state.parser, state.settings.format);
    return state.fd >= 0;
}

// Ask a polled indicator for its weight, afresh: what came before is dropped.
bool ask(int64_t now) {
    tcflush(state.fd, TCIFLUSH);
    reset(state.parser, state.settings.format);
    state.latest_at = -1;
    const std::string r = request(state.settings.format);
    if (::write(state.fd, r.data(), r.size()) != ssize_t(r.size())) {
        lose_device();
        return false;
    }
    state.asked = now;
    state.ask_again = -1;
    return true;
}

void finish(const std::string &digits) {
    state.taking = false;
    state.result = digits;
}

} // namespace

bool baud_speed(int baud, unsigned *speed) {
    static constexpr struct {
        int baud;
        speed_t speed;
    } rates[] = {{300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
                 {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                 {57600, B57600}, {115200, B115200}};
    for (const auto &r : rates)
        if (r.baud == baud) {
            *speed = unsigned(r.speed);
            return true;
        }
    return false;
}

bool attach(const Settings &s, std::string *error) {
    detach();
    unsigned speed = 0;
    if (!baud_speed(s.baud, &speed)) {
        *error = "unsupported baud rate " + std::to_string(s.baud);
        return false;
    }
    const int fd = open_device(s, error);
    if (fd < 0) return false;
    state.settings = s;
    state.attached = true;
    state.fd = fd;
    state.identity = device_of(fd);
    reset(state.parser, s.format);
    return true;
}

bool attached() { return state.attached; }

void detach() {
    if (state.fd >= 0) ::close(state.fd);
    state = State{};
}

int wait_fd() {
    if (!state.attached) return -1;
    // A polled indicator is listened to only while it is asked.
    if (!continuous(state.settings.format) && !state.taking) return -1;
    return state.fd;
}

void ready(short revents, int64_t now) {
    if (state.fd < 0) return;
    char buf[512];
    std::vector<Reading> got;
    for (;;) {
        const ssize_t n = ::read(state.fd, buf, sizeof buf);
        if (n > 0) {
            if (seven_bits(state.settings.format))
                for (ssize_t i = 0; i < n; i++) buf[i] = char(buf[i] & 0x7F);
            feed(state.parser, buf, size_t(n), got);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        lose_device(); // hung up, unplugged, or an end of file
        return;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lose_device();
        return;
    }
    if (!got.empty()) {
        state.latest = got.back();
        state.latest_at = now;
    }
    // A damaged frame since: the indicator may already show another weight,
    // and a ticket must print what it showed.
    if (state.parser.damaged) state.latest_at = -1;
}

namespace {

// F2 or F3: taking a reading begins.
void begin(int width, int64_t now) {
    state.taking = true;
    state.width = width;
    state.started = now;
    state.result.clear();
    state.zero_ok = false;
    if (!state.attached) return finish({});
    // A device that went away since it was last used shows it here (a
    // hang-up, a failed write); if it is back it is opened again at once.
    for (int tries = 0; tries < 2; tries++) {
        if (!reopen()) break;
        if (!continuous(state.settings.format)) {
            if (ask(now)) return;
            continue;
        }
        // What has come (or a hang-up) since the wait last looked.
        pollfd p{state.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) ready(p.revents, now);
        if (state.fd >= 0) return;
    }
    finish({});
}

} // namespace

void start(int width, int64_t now) {
    state.zero = false;
    begin(width, now);
}

void start_zero(int64_t now) {
    state.zero = true;
    begin(0, now);
}

bool zero_result(Reading *r) {
    if (state.zero_ok) *r = state.zero_reading;
    return state.zero_ok;
}

int pending(int64_t now) {
    if (!state.taking) return -1;
    if (state.fd < 0) {
        finish({});
        return -1;
    }
    const bool polled = !continuous(state.settings.format);
    const int64_t since = polled ? state.asked : now - fresh_ms;
    const int64_t settle_end = state.started + settle_ms;
    int64_t wake = settle_end;
    if (state.latest_at >= 0 && state.latest_at >= since) {
        std::string digits;
        const Verdict verdict = state.zero ? judge_zero(state.latest, state.settings.unit)
                                           : judge(state.latest, state.settings.unit, state.width, &digits);
        switch (verdict) {
        case Verdict::take:
            if (state.zero) {
                state.zero_ok = true;
                state.zero_reading = state.latest;
            }
            finish(digits);
            return -1;
        case Verdict::refuse: finish({}); return -1;
        case Verdict::wait:
            if (now >= settle_end) {
                finish({});
                return -1;
            }
            if (polled) {
                if (state.ask_again < 0) state.ask_again = now + reask_ms;
                if (now >= state.ask_again && !ask(now)) {
                    finish({});
                    return -1;
                }
                wake = std::min(wake, state.ask_again < 0 ? state.asked + answer_ms : state.ask_again);
            }
            break;
        }
    } else {
        // Nothing fresh yet: an answer is due within a second of asking, a
        // continuous frame within a second of F2.
        const int64_t due = (polled ? state.asked : state.started) + answer_ms;
        if (now >= due || now >= settle_end) {
            finish({});
            return -1;
        }
        wake = std::min(wake, due);
    }
    return int(std::max<int64_t>(wake - now, 0));
}

const std::string &result() { return state.result; }

} // namespace scale
