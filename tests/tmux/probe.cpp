// probe.cpp - a small program over the emulated PC for trying the terminal
// host in tmux: it shows every character and the attributes, echoes each
// keystroke with its shift flags, and on function keys sleeps, changes the
// cursor, switches to 50 rows or exits.
//
//   row 1       "PROBE READY" and a count of keystrokes
//   rows 2-5    the characters 00h-FFh, 80 to a row, attribute 07h
//   row 6       'A' in attributes 00h-0Fh, then 10h 20h ... 70h, 87h, F0h, 09h, 01h, 78h
//   row 10      "KEY wwww SHIFT ss" for the last keystroke
//   row 11      the words of all keystrokes so far, newest last
//   row 25      'Z' in the bottom-right corner, yellow on blue
//   F2          sleep 2 seconds, or as many as the argument says ("SLEEPING",
//               then "AWAKE n")
//   F3          cursor: hidden -> underline -> block -> hidden ...
//   F4          80x50 rows; F5 exit with status 3 ("GOODBYE" on row 12)
//   F6          mode 1, 40x25: "FORTY COLUMNS" on row 1, 'E' in its bottom-right corner
//   F7          throw something that is not a std::exception
#include "host/terminal.h"
#include "pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned sleep_seconds = 2; // of F2

uint16_t seg() { return uint16_t(pc::screen().base >> 4); }

void text(int x, int y, const std::string &s, uint8_t attr = 0x07) {
    const pc::Screen sc = pc::screen();
    pc::store_text(seg(), uint16_t((y * sc.cols + x) * 2), s.data(), s.size(), attr);
}

void cell(int x, int y, uint8_t ch, uint8_t attr) {
    const pc::Screen sc = pc::screen();
    pc::pokew(seg(), uint16_t((y * sc.cols + x) * 2), pc::word(attr, ch));
}

void shape(uint16_t cx) {
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = cx;
    pc::int10(r);
}

void gotoxy(int x, int y) {
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = pc::word(uint8_t(y), uint8_t(x));
    pc::int10(r);
}

void draw() {
    text(0, 0, "PROBE READY");
    for (int c = 0; c < 256; c++) cell(c % 80, 1 + c / 80, uint8_t(c), 0x07);
    const uint8_t attrs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                             0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x87,
                             0xF0, 0x09, 0x01, 0x78};
    for (size_t i = 0; i < sizeof attrs; i++) cell(int(i), 5, 'A', attrs[i]);
    cell(79, 24, 'Z', 0x1E); // the bottom-right corner, which terminals make hard
}

void probe() {
    draw();
    shape(0x2000);
    std::string history;
    int count = 0, sleeps = 0, cursor = 0;
    for (;;) {
        pc::Regs r;
        r.ax = 0x0000;
        pc::int16(r);
        const uint16_t w = r.ax;
        r.ax = 0x0200;
        pc::int16(r);
        char line[64];
        std::snprintf(line, sizeof line, "KEY %04X SHIFT %02X", w, pc::lo(r.ax));
        text(0, 9, line);
        std::snprintf(line, sizeof line, "%04X ", w);
        history += line;
        if (history.size() > 80) history.erase(0, history.size() - 80);
        text(0, 10, history);
        std::snprintf(line, sizeof line, "PROBE READY %d", ++count);
        text(0, 0, line);
        if (w == 0x3C00) { // F2
            text(0, 11, "SLEEPING  ");
            pc::Regs q;
            q.ax = 0x0100; // a key typed while asleep stays waiting
            pc::int16(q);
            rt::sleep(sleep_seconds);
            std::snprintf(line, sizeof line, "AWAKE %d   ", ++sleeps);
            text(0, 11, line);
        } else if (w == 0x3D00) { // F3
            static const uint16_t shapes[] = {0x0607, 0x0007, 0x2000};
            cursor = (cursor + 1) % 3;
            gotoxy(20, 9);
            shape(shapes[(cursor + 2) % 3]);
        } else if (w == 0x3E00) { // F4
            r.ax = 0x1112;
            r.bx = 0;
            pc::int10(r);
            text(0, 49, "FIFTY ROWS");
        } else if (w == 0x4000) { // F6
            r.ax = 0x0001;
            pc::int10(r);
            text(0, 0, "FORTY COLUMNS");
            cell(39, 24, 'E', 0x07);
        } else if (w == 0x3F00) { // F5
            text(0, 11, "GOODBYE");
            rt::exit(3);
        } else if (w == 0x4100) { // F7
            throw 7;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1) sleep_seconds = unsigned(std::atoi(argv[1]));
    host::run_on_terminal(probe, "kestavo-probe");
}
