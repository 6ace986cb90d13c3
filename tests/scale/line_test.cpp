// The serial line on a pseudo-terminal: the line's settings (7E1 for the
// continuous format that uses it), frames taken as they come, polls asked
// and answered, motion settling, and the device going away and coming back.
#include "scale/scale.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The far end of the line: the pseudo-terminal's master side.
struct Line {
    int master = -1, slave = -1;
    std::string path;
    Line() {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Line() { close_all(); }
    void close_all() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        master = slave = -1;
    }
    void send(const std::string &s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
    // What the program has sent.
    std::string sent() const {
        pollfd p{master, POLLIN, 0};
        std::string out;
        while (::poll(&p, 1, out.empty() ? 5 : 0) > 0) {
            char buf[64];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
};

// The even-parity bit in bit 7, as an 8-bit line would show a 7E1 byte.
std::string with_parity(const std::string &s) {
    std::string out;
    for (unsigned char c : s) out += char(__builtin_parity(c) ? c | 0x80 : c);
    return out;
}

// Run the indicator's reading begun until it is done, as the terminal's wait would.
void until_done(int64_t &now, const std::function<void(int64_t)> &between) {
    for (int r; (r = scale::pending(now)) >= 0;) {
        if (between) between(now);
        const int fd = scale::wait_fd();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
            if (p.revents) scale::ready(p.revents, now);
        }
        now += std::min(r, 20);
    }
}

std::string take(int width, int64_t &now, const std::function<void(int64_t)> &between = {}) {
    scale::start(width, now);
    until_done(now, between);
    return scale::result();
}

// A zero check run as take() runs a weight: whether it found zero.
bool zero_check(int64_t &now, const std::function<void(int64_t)> &between = {}) {
    scale::start_zero(now);
    until_done(now, between);
    scale::Reading got;
    return scale::zero_result(&got);
}

const std::string toledo_1234 = "\x02\x22\x20\x20" "001234000000\r";

class ScaleLine : public ::testing::Test {
protected:
    void TearDown() override { scale::detach(); }
    Line line;
};

TEST_F(ScaleLine, RefusesWhatIsNotATerminalDevice) {
    std::string error;
    EXPECT_FALSE(scale::attach({"/dev/null", scale::Format::sma, 9600, scale::Unit::other}, &error));
    EXPECT_EQ(error, "not a terminal device");
    EXPECT_FALSE(scale::attach({"/nonexistent/tty", scale::Format::sma, 9600, scale::Unit::other}, &error));
    EXPECT_FALSE(scale::attach({line.path, scale::Format::sma, 1234, scale::Unit::other}, &error));
    EXPECT_EQ(error, "unsupported baud rate 1234");
    EXPECT_FALSE(scale::attached());
}

TEST_F(ScaleLine, ToledoIsSevenBitsEvenParityAndStripsTheParityBit) {
    ASSERT_FALSE(line.path.empty());
    termios want{};
    scale::line_termios({line.path, scale::Format::toledo, 4800, scale::Unit::other}, &want);
    EXPECT_EQ(want.c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_TRUE(want.c_cflag & PARENB);
    EXPECT_FALSE(want.c_cflag & PARODD);
    EXPECT_FALSE(want.c_cflag & CSTOPB);
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::toledo, 4800, scale::Unit::other}, &error)) << error;
    // A pseudo-terminal keeps 8 data bits whatever it is told, so the
    // parity bit arrives as bit 7: the line strips it.
    termios t{};
    ASSERT_EQ(tcgetattr(line.slave, &t), 0);
    EXPECT_TRUE(t.c_iflag & ISTRIP);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));
    // Continuous: watched while idle, frames taken as they come.
    ASSERT_GE(scale::wait_fd(), 0);
    line.send(with_parity(toledo_1234 + toledo_1234));
    int64_t now = 1000;
    EXPECT_EQ(take(5, now), "1234");
}

TEST_F(ScaleLine, SmaIsEightBitsNoParityAndAskedOnlyWhenAWeightIsWanted) {
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::sma, 19200, scale::Unit::lb}, &error)) << error;
    termios t{};
    ASSERT_EQ(tcgetattr(line.slave, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
    EXPECT_EQ(scale::wait_fd(), -1); // idle: nothing to watch
    line.send("\n 1G        9999lb \r"); // sent before it was asked: stale
    int64_t now = 1000;
    bool answered = false;
    const std::string got = take(5, now, [&](int64_t) {
        if (!answered && line.sent() == "\nW\r") {
            line.send("\n 1G        1234lb \r");
            answered = true;
        }
    });
    EXPECT_EQ(got, "1234");
    EXPECT_EQ(scale::wait_fd(), -1);
}

TEST_F(ScaleLine, MotionSettlesWithinThreeSecondsOrNothingIsTaken) {
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::cardinal, 9600, scale::Unit::other}, &error)) << error;
    // Every poll answered; the scale settles after 1.5 s.
    int64_t now = 0;
    auto answer = [&](int64_t at) {
        for (const char c : line.sent())
            if (c == 0x05) line.send(at < 1500 ? " 001200lbGMO\r" : " 001234lbG  \r");
    };
    EXPECT_EQ(take(5, now, answer), "1234");
    EXPECT_GE(now, 1500);
    // Never settling: nothing after 3 s.
    now = 0;
    auto moving = [&](int64_t) {
        for (const char c : line.sent())
            if (c == 0x05) line.send(" 001200lbGMO\r");
    };
    EXPECT_EQ(take(5, now, moving), "");
    EXPECT_GE(now, 3000);
    EXPECT_LT(now, 3200);
    // No answer at all: nothing after a second.
    now = 0;
    EXPECT_EQ(take(5, now), "");
    EXPECT_LT(now, 1200);
}

// F3: the indicator asked as for a weight, the scale at zero once it settles;
// a weight on it, or no answer, is no zero. A weight taken after a zero
// check is a weight again.
TEST_F(ScaleLine, AZeroCheckAsksTheIndicatorAndWaitsForItToSettle) {
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::sma, 9600, scale::Unit::other}, &error)) << error;
    int64_t now = 0;
    auto answer = [&](const std::string &moving, const std::string &settled) {
        return [&, moving, settled](int64_t at) {
            if (line.sent() == "\nW\r") line.send(at < 500 ? moving : settled);
        };
    };
    EXPECT_TRUE(zero_check(now, answer("\n 1GM" + std::string(10, ' ') + "3lb \r", "\nZ1G           0lb \r")));
    scale::Reading r;
    ASSERT_TRUE(scale::zero_result(&r));
    EXPECT_TRUE(r.centre_zero);
    EXPECT_EQ(r.unit, scale::Unit::lb);
    now = 0;
    EXPECT_FALSE(zero_check(now, answer("\n 1G          40lb \r", "\n 1G          40lb \r")));
    EXPECT_FALSE(scale::zero_result(&r));
    now = 0;
    EXPECT_FALSE(zero_check(now)); // no answer
    line.sent();                   // its request, never answered
    now = 0;
    EXPECT_EQ(take(5, now, answer("\n 1G           0lb \r", "\n 1G           0lb \r")), "0");
    EXPECT_FALSE(scale::zero_result(&r));
}

// A continuous indicator: a damaged frame after the last good one leaves no
// reading to take; F2 waits for the next good frame, or rings after a second.
TEST_F(ScaleLine, ADamagedFrameAfterTheLastGoodOneIsNoReading) {
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::rice_lake, 9600, scale::Unit::other}, &error)) << error;
    const std::string good = "\x02    1234LG \r\n", damaged = "\x02    4\x1f" "21LG \r\n";
    int64_t now = 0;
    line.send(good + damaged);
    EXPECT_EQ(take(5, now), "");
    EXPECT_GE(now, 1000);
    line.send(good + damaged);
    bool sent = false;
    EXPECT_EQ(take(5, now, [&](int64_t) {
                  if (!sent) line.send("\x02    4321LG \r\n");
                  sent = true;
              }),
              "4321");
}

// A pseudo-terminal lost has hung up, and another may have its path now (by
// a link of its own, as udev names a USB serial adapter): never opened again.
TEST_F(ScaleLine, APseudoTerminalThatHungUpIsNeverOpenedAgain) {
    const std::string path = ::testing::TempDir() + "kestavo-scale-" + std::to_string(getpid());
    std::filesystem::remove(path);
    std::filesystem::create_symlink(line.path, path);
    std::string error;
    ASSERT_TRUE(scale::attach({path, scale::Format::rice_lake, 9600, scale::Unit::other}, &error)) << error;
    int64_t now = 0;
    line.send("\x02    1234LG \r\n\x02    1234LG \r\n");
    EXPECT_EQ(take(5, now), "1234");
    // Gone: the hang-up is seen, nothing is taken, nothing is watched.
    line.close_all();
    EXPECT_EQ(take(5, now), "");
    EXPECT_EQ(scale::wait_fd(), -1);
    // Another line under the path: left alone.
    Line other;
    std::filesystem::remove(path);
    std::filesystem::create_symlink(other.path, path);
    EXPECT_EQ(take(5, now, [&](int64_t) { other.send("\x02    4321LG \r\n"); }), "");
    EXPECT_EQ(scale::wait_fd(), -1);
    std::filesystem::remove(path);
}

// The scale's pseudo-terminal freed, and its number handed to a new terminal
// (a tab a user opens, its shell's line in its own modes, something typed in
// it): F2 rings and the terminal is untouched: its modes, what was typed,
// and no poll written to it.
TEST_F(ScaleLine, AFreedPseudoTerminalNumberTakenByAnotherTerminalIsUntouched) {
    std::string error;
    ASSERT_TRUE(scale::attach({line.path, scale::Format::cardinal, 9600, scale::Unit::other}, &error)) << error;
    const std::string freed = line.path;
    line.close_all();
    int64_t now = 0;
    EXPECT_EQ(take(5, now), ""); // the hang-up seen at F2
    // The kernel hands out the lowest free number; other programs on the
    // machine may take it first, so open a few until one has it.
    std::vector<int> masters, slaves;
    int master = -1, slave = -1;
    for (int i = 0; i < 64 && master < 0; i++) {
        int m = -1, s = -1;
        char name[128] = {};
        if (openpty(&m, &s, name, nullptr, nullptr) != 0) break;
        if (freed == name) {
            master = m;
            slave = s;
        } else {
            masters.push_back(m);
            slaves.push_back(s);
        }
    }
    for (int fd : masters) ::close(fd);
    for (int fd : slaves) ::close(fd);
    if (master < 0) GTEST_SKIP() << freed << " was not handed out again here";
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_EQ(::write(master, "typed\n", 6), 6);
    EXPECT_EQ(take(5, now), "");
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    fcntl(slave, F_SETFL, O_NONBLOCK);
    char buf[16] = {};
    EXPECT_EQ(::read(slave, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "typed\n");
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string echoed; // the line's own echo of what was typed, and nothing more
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) echoed.append(buf, size_t(n));
    EXPECT_EQ(echoed.find('\x05'), std::string::npos);
    ::close(master);
    ::close(slave);
}

} // namespace
