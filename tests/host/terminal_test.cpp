// The terminal host on a pseudo-terminal of its own: bytes written to the
// master side come out as PC keystrokes, the screen goes out, and the
// terminal is put back when the host is done with it.
#include "host/terminal.h"
#include "pc/keyboard.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <utility>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A pseudo-terminal of 80x25 and a terminal host on its slave side.
class Pty : public ::testing::Test {
protected:
    int master = -1;
    FILE *in = nullptr, *out = nullptr;
    termios before{};
    std::string sent; // what the host wrote to the terminal

    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        unsetenv("LINES");
        unsetenv("COLUMNS");
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        in = fdopen(slave, "r");
        out = fdopen(dup(slave), "w");
        pc::poweron(pc::Adapter::vga_colour, 3);
    }
    void TearDown() override {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        if (master >= 0) ::close(master);
    }

    std::unique_ptr<host::Terminal> open_host(FILE *trace = nullptr) {
        host::Terminal::Options options;
        options.type = "xterm-256color";
        options.catch_signals = false;
        options.trace = trace;
        std::string error;
        auto t = host::Terminal::open(in, out, options, &error);
        EXPECT_TRUE(t) << error;
        return t;
    }
    void type(const std::string &bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What the host has written since the last call.
    std::string take_output() {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) sent.append(buf, size_t(n));
        return std::exchange(sent, {});
    }
    // The next `n` keystrokes the host hands to the PC.
    static std::vector<uint16_t> keys(host::Terminal &t, size_t n) {
        std::vector<uint16_t> got;
        while (got.size() < n) {
            t.wait_key();
            for (pc::Regs r; r.ax = 0x0100, pc::int16(r), !r.zf;) {
                r.ax = 0;
                pc::int16(r);
                got.push_back(r.ax);
            }
        }
        return got;
    }
};

TEST_F(Pty, BytesFromTheTerminalArriveAsPcKeys) {
    auto t = open_host();
    ASSERT_TRUE(t);
    // Up as terminfo has it, a character, F1 as xterm sends it, Alt-R as an
    // Esc before the key, and Ctrl-Up in xterm's modified form.
    type("\033OA");
    type("a");
    type("\033OP");
    type("\033r");
    type("\033[1;5A");
    const std::vector<uint16_t> want = {0x4800, pc::us_word('a'), 0x3B00, 0x1300, 0x8D00};
    EXPECT_EQ(keys(*t, want.size()), want);
}

TEST_F(Pty, TheScreenIsPresentedAndTheTerminalPutBack) {
    for (int round = 0; round < 2; round++) { // a second host on the same terminal starts afresh
        pc::store_text(0xB800, 0, "HELLO", 5, 0x07);
        auto t = open_host();
        ASSERT_TRUE(t);
        termios raw{};
        tcgetattr(fileno(in), &raw);
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG)) << round;
        type("x");
        EXPECT_EQ(keys(*t, 1), std::vector<uint16_t>{pc::us_word('x')});
        const std::string shown = take_output();
        EXPECT_NE(shown.find("HELLO"), std::string::npos) << round;
        EXPECT_NE(shown.find("\033[?1036h"), std::string::npos) << round; // Alt as Esc asked
        // The terminal's modes saved before ncurses' keypad-transmit string
        // (xterm's, ESC =, under any TERM of that family), the keypad
        // numeric after it.
        const size_t save = shown.find("\033[?1;66;1036;1039s"), numeric = shown.find("\033>");
        EXPECT_NE(numeric, std::string::npos) << round;
        EXPECT_LT(save, numeric) << round;
        if (const size_t transmit = shown.find("\033="); transmit != std::string::npos) {
            EXPECT_LT(save, transmit) << round;
            EXPECT_LT(transmit, numeric) << round;
        }
        t.reset();
        EXPECT_NE(take_output().find("\033[?1;66;1036;1039r"), std::string::npos) << round; // and put back
        termios after{};
        tcgetattr(fileno(in), &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << round;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << round;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << round;
    }
}

// The trace: the bytes as read, what ncurses made of them, the PC keys,
// and what each refresh cost; never the screen's text.
TEST_F(Pty, TheTraceFollowsEachKeyFromBytesToThePc) {
    FILE *trace = std::tmpfile();
    ASSERT_TRUE(trace);
    pc::store_text(0xB800, 0, "SECRET", 6, 0x07);
    {
        auto t = open_host(trace);
        ASSERT_TRUE(t);
        type("\033OAz\033[1;5A");
        EXPECT_EQ(keys(*t, 3), (std::vector<uint16_t>{0x4800, pc::us_word('z'), 0x8D00}));
        EXPECT_NE(take_output().find("SECRET"), std::string::npos); // shown on the terminal
    }
    std::rewind(trace);
    std::string text;
    for (int c; (c = std::fgetc(trace)) != EOF;) text += char(c);
    std::fclose(trace);
    for (const char *want : {" start TERM=xterm-256color size=80x25 codeset=UTF-8 colours=256",
                             " read 10: 1b 4f 41 7a 1b 5b 31 3b 35 41\n", " event key 259 KEY_UP from 1b 4f 41\n",
                             " pc 4800 shift 00\n", " event char U+007A\n", " pc 2c7a shift 00\n",
                             " event key 571 kUP5 from 1b 5b 31 3b 35 41\n", " pc 8d00 shift 04\n", " refresh "})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_EQ(text.find("refresh 0 bytes"), std::string::npos) << text;
}

TEST_F(Pty, TheTerminalEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a child of its own: ncurses' screen is the process's
    // Ctrl-C switches the PC off; a terminal gone is a hang-up. Both put
    // the terminal back first.
    EXPECT_EXIT(
        {
            auto t = open_host();
            type("\003");
            keys(*t, 1);
        },
        ::testing::ExitedWithCode(130), "");
    EXPECT_EXIT(
        {
            auto t = open_host();
            ::close(master);
            keys(*t, 1);
        },
        ::testing::ExitedWithCode(129), "");
}

} // namespace
