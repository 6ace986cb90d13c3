// terminal.cpp - the terminal host: raw mode in and out, presenting the
// screen, reading keys, and ending the process cleanly.
//
// Waiting: every wait (for a key, or a sleep) presents the screen once and
// then blocks in ppoll() on standard input. The signals we end on, and
// SIGWINCH, are blocked except inside that ppoll(), so one that arrives
// while the program runs is taken at the next wait and never slips in
// between a check and the wait. After each wake-up ncurses' input is read
// without waiting until it has nothing more, since ncurses may hold bytes
// of its own (the key after an Esc) that ppoll() cannot see.
#include "terminal.h"

#include "cli/status.h"
#include "host/cp437.h"
#include "host/keydecode.h"
#include "host/present.h"
#include "pc/keyboard.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <exception>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace host {

// ---- the state ------------------------------------------------------------------

struct Terminal::State {
    FILE *in = nullptr, *out = nullptr;
    int in_fd = -1;
    SCREEN *screen = nullptr;

    // Raw mode: what is set up, to be put back.
    termios saved_tty{};      // the terminal's settings before we started
    bool have_saved_tty = false;
    bool curses_on = false;
    bool alt_set = false;     // Alt as Esc asked (alt_as_esc)
    bool utf8 = false;        // the locale writes UTF-8
    Palette palette = Palette::mono;
    bool own_colours = false; // pair 0 is the terminal's own colours, in which no cell is shown
    std::vector<short> pairs; // the terminal's pair given to each of present.h's (0: none yet)
    short next_pair = 1;      // the next of the terminal's pairs to give
    const char *set_style = nullptr; // terminfo Ss / Se: cursor style (DECSCUSR)
    const char *reset_style = nullptr;

    sigset_t waiting_mask{};  // the mask inside ppoll(): our signals let through

    // What the terminal shows now.
    Shown shown;              // cols 0: nothing yet
    uint64_t shown_generation = 0;
    bool redraw = true;       // the terminal must be drawn afresh
    bool too_small = false;   // the notice is up instead of the screen
    CursorLook shown_cursor = CursorLook::underline;
    bool cursor_known = false;
    CursorLook styled_cursor = CursorLook::hidden; // the last style sent (hidden: none yet)

    int empty_wakes = 0; // wake-ups in a row that found the input readable and brought nothing
    const Indicator *indicator = nullptr; // a scale beside the keyboard, if any
    const Reader *reader = nullptr;       // a tag reader beside it, if any
    std::string status_shown;             // the reader's line as shown below the screen
    bool status_drawn = false;            // on the row below the PC's screen
    const char *title_start = nullptr;    // terminfo tsl / fsl, or xterm's title sequence
    const char *title_end = nullptr;
    bool title_set = false;               // the terminal's title was saved and changed

    // The trace (--trace), null when off. While it is on, the terminal's
    // bytes are read here, written down and passed on to ncurses through a
    // pipe of its own (relay_in is ncurses' input); ncurses still sets the
    // terminal's modes through its output, which is the terminal.
    FILE *trace = nullptr;
    int64_t trace_start = 0;
    FILE *relay_in = nullptr;
    int relay_out = -1;

    // Out of the way of the untraced path (cold): with the trace off a key
    // costs what it did before there was one.
    [[gnu::cold]] void note(const char *format, ...) __attribute__((format(printf, 2, 3)));
    [[gnu::cold]] void note_start();
    [[gnu::cold]] void relay();
    [[gnu::cold]] void note_event(bool key, uint32_t value, const char *name, const char *sequence);
    [[gnu::cold]] void note_keys(const std::vector<keydecode::Keystroke> &keys);
    [[gnu::cold]] void present_noted();

    void write_out(const char *s);
    void enter_raw_mode();
    void leave_raw_mode();
    void install_signals();
    void init_colours();
    void erase_grey();
    void glyph(uint8_t c, wchar_t &wc, attr_t &attrs) const;
    short terminal_pair(int pair);
    cchar_t terminal_cell(uint8_t c, const Style &s);
    void show_cursor(const Frame &f);
    void show_notice(const Frame &f);
    void hand_over(const Plan &plan, int step);
    void present();
    void show_status(const Frame &f, const std::string &status);
    std::string final_text(const Frame &f) const;
    [[noreturn]] void finish(int status);
    void deliver(const std::vector<keydecode::Keystroke> &keys);
    int drain();
    void wait_input(int timeout);
};

namespace {

// Alt and Meta as an Esc before the key (xterm's metaSendsEscape and
// altSendsEscape), so that Alt+R comes as ESC r and not as the character ò
// does, and the keypad in numeric mode (DECKPNM) after the keypad-transmit
// string ncurses sends, so that Num Lock decides as on a PC: digits with it
// on, Home, Up, PgUp ... with it off (in application mode urxvt and st send
// the digits' forms ESC O w ... with Num Lock off too, and PuTTY makes Num
// Lock a key of its own). The cursor keys stay as ncurses set them. The
// terminal's own settings (cursor keys 1, keypad 66, Alt 1036 and 1039)
// are saved before ncurses changes them and put back at the end; terminals
// without these modes ignore them, and ncurses' own keypad-local string
// leaves the keypad numeric at the end where saving is not understood.
constexpr char modes_save[] = "\033[?1;66;1036;1039s";
// Last the device attributes are asked for, the secondary ones (PuTTY's
// answer tells the key decoder that its plain ESC [ D is Ctrl-Left), then
// the primary ones, which nearly every terminal answers after the others:
// at the end their answer is waited for a little, so that none is still on
// its way to be typed into the shell once the program has gone.
constexpr char alt_as_esc[] = "\033>\033[?1036h\033[?1039h\033[>c\033[c";
constexpr int answer_wait_ms = 250;
constexpr char alt_restore[] = "\033[?1;66;1036;1039r";
// The terminal's title saved before it first carries a reader's line, and
// put back at the end (xterm's title stack; others pass these over).
constexpr char title_push[] = "\033[22;2t";
constexpr char title_pop[] = "\033[23;2t";

constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The one thing a signal handler may write: the signal caught, taken at
// the next wait.
volatile sig_atomic_t caught = 0;

extern "C" void on_signal(int sig) { caught = sig; }

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool usable(const char *cap) { return cap && cap != reinterpret_cast<char *>(-1); }

// putp() to `out` at once, ahead of what ncurses holds for its next refresh.
FILE *putp_out = nullptr; // tputs() hands its callback a character only
extern "C" int put_char(int c) { return std::fputc(c, putp_out); }
void putp_to(FILE *out, const char *s) {
    putp_out = out;
    tputs(s, 1, put_char);
    std::fflush(out);
}

// The bytes this thread has written so far (Linux: /proc/thread-self/io),
// -1 where that is not known. Taken around a refresh, the difference is
// what the refresh sent to the terminal.
long long bytes_written() {
    FILE *io = std::fopen("/proc/thread-self/io", "re");
    if (!io) return -1;
    long long n = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "wchar: %lld", &n) == 1) break;
    std::fclose(io);
    return n;
}

std::string hex(const unsigned char *bytes, size_t n) {
    std::string text;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, " %02x", bytes[i]);
        text += b;
    }
    return text;
}

} // namespace

// ---- raw mode: set up and put back -----------------------------------------

void Terminal::State::write_out(const char *s) {
    std::fflush(out);
    std::fputs(s, out);
    std::fflush(out);
}

void Terminal::State::enter_raw_mode() {
    raw();                 // every key arrives: no signal keys, no flow control
    noecho();
    nonl();                // Enter stays CR, told apart from Ctrl-J
    write_out(modes_save); // before keypad() sends the keypad-transmit string
    keypad(stdscr, TRUE);  // function and cursor keys as key codes
    nodelay(stdscr, TRUE); // reads never wait: ppoll() does the waiting
    set_escdelay(int(keydecode::esc_wait_ms));
    intrflush(stdscr, FALSE);
    if (!key_defined("\033OM")) define_key("\033OM", KEY_ENTER); // keypad Enter
    // The keypad's application forms (ESC O and a letter, as PuTTY sends its
    // digits) go to the key decoder, whose letter names the key pressed
    // (ESC O w is the 7): terminfo has them as a pad of arrows or as keys
    // of its own names.
    for (const char *cap : {"ka1", "ka2", "ka3", "kb1", "kb2", "kb3", "kc1", "kc2", "kc3", "kpADD", "kpCMA", "kpDIV",
                            "kpDOT", "kpMUL", "kpSUB", "kpZRO"}) {
        const char *s = tigetstr(cap);
        if (usable(s) && std::strncmp(s, "\033O", 2) == 0) define_key(s, 0);
    }
    curses_on = true;
    write_out(alt_as_esc);
    alt_set = true;
}

void Terminal::State::leave_raw_mode() {
    if (curses_on && alt_set) { // the answers asked for, read and dropped with any key
        for (const int64_t deadline = now_ms() + answer_wait_ms; !keydecode::answered();) {
            const int64_t left = deadline - now_ms();
            pollfd input{in_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&input, 1, int(left)) <= 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
            if (trace) relay();
            wint_t wc = 0;
            for (int r; (r = wget_wch(stdscr, &wc)) != ERR;)
                if (r == OK) keydecode::feed(keydecode::character(uint32_t(wc)), now_ms());
        }
    }
    if (title_set) {
        write_out(title_pop);
        title_set = false;
    }
    if (curses_on) {
        if (reset_style) {
            putp_to(out, reset_style);
        }
        curs_set(1);
        endwin();
        curses_on = false;
    }
    if (alt_set) {
        write_out(alt_restore);
        alt_set = false;
    }
    if (have_saved_tty) tcsetattr(in_fd, TCSAFLUSH, &saved_tty);
    have_saved_tty = false;
}

// ---- signals ----------------------------------------------------------------

void Terminal::State::install_signals() {
    caught = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the wait returns with EINTR
    for (int sig : end_signals) {
        // Started with hang-ups ignored (nohup): the terminal's going away
        // still ends us, through the wait.
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (sig == SIGHUP && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    // Blocked outside the wait; SIGWINCH keeps ncurses' own handler.
    sigset_t block;
    sigemptyset(&block);
    for (int sig : end_signals) sigaddset(&block, sig);
    sigaddset(&block, SIGWINCH);
    sigprocmask(SIG_BLOCK, &block, &waiting_mask);
    for (int sig : end_signals) sigdelset(&waiting_mask, sig);
    sigdelset(&waiting_mask, SIGWINCH);
}

// ---- the trace --------------------------------------------------------------------

// One line: the milliseconds since the trace began, then the text. Each
// line is flushed at once, so a trace ends where the program did.
void Terminal::State::note(const char *format, ...) {
    std::fprintf(trace, "%8lld ", static_cast<long long>(now_ms() - trace_start));
    va_list args;
    va_start(args, format);
    std::vfprintf(trace, format, args);
    va_end(args);
    std::fputc('\n', trace);
    std::fflush(trace);
}

// What a bug report needs to know of the terminal, once.
void Terminal::State::note_start() {
    const char *term = termname();
    note("start TERM=%s size=%dx%d codeset=%s colours=%d pairs=%d palette=%s bce=%s cursor-style=%s", term ? term : "",
         COLS, LINES, nl_langinfo(CODESET), has_colors() ? COLORS : 0, has_colors() ? COLOR_PAIRS : 0,
         palette == Palette::colours16 ? "16" : palette == Palette::colours8 ? "8" : "mono",
         tigetflag("bce") > 0 ? "yes" : "no", set_style ? "yes" : "no");
}

// Pass on to ncurses what the terminal has sent, writing it down.
void Terminal::State::relay() {
    pollfd p{in_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    unsigned char buf[4096];
    const ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n <= 0) return;
    note("read %zd:%s", n, hex(buf, size_t(n)).c_str());
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(relay_out, buf + done, size_t(n - done));
        if (w < 0 && errno != EINTR) {
            note("relay: %s", std::strerror(errno));
            return;
        }
        if (w > 0) done += w;
    }
}

void Terminal::State::note_event(bool key, uint32_t value, const char *name, const char *sequence) {
    if (!key) {
        note("event char U+%04X", unsigned(value));
        return;
    }
    const std::string bytes =
        sequence ? hex(reinterpret_cast<const unsigned char *>(sequence), std::strlen(sequence)) : std::string();
    note("event key %u %s%s%s", unsigned(value), name ? name : "?", sequence ? " from" : "", bytes.c_str());
}

void Terminal::State::note_keys(const std::vector<keydecode::Keystroke> &keys) {
    for (const auto &k : keys) note("pc %04x shift %02x", unsigned(k.word), unsigned(k.shift));
}

// present(), with the bytes it sent to the terminal written down.
void Terminal::State::present_noted() {
    const long long before = bytes_written();
    const uint64_t generation = shown_generation;
    const bool was_redraw = redraw, was_small = too_small;
    present();
    if (generation == shown_generation && !was_redraw && was_small == too_small) return; // nothing to send
    const long long after = bytes_written();
    if (before < 0 || after < 0) note("refresh");
    else note("refresh %lld bytes%s", after - before, too_small ? " (the notice: too small)" : "");
}

// ---- presenting the screen ---------------------------------------------------

void Terminal::State::init_colours() {
    palette = Palette::mono;
    // Pairs are given as they are needed; a terminal with fewer than 16 has
    // too few for the program's looks.
    if (!has_colors() || start_color() != OK || COLORS < 8 || COLOR_PAIRS < 16) return;
    palette = COLORS >= 16 ? Palette::colours16 : Palette::colours8;
    // A terminal that does not erase in the background colour (no bce) can
    // be cleared in one go only to its own colours: ncurses would write every
    // cell in grey on black first, and then the screen over it. No cell
    // needs pair 0, so there pair 0 is left to the terminal's own colours,
    // which then also make the return to it at the end of every refresh the
    // shortest. (One that does erase in the background colour is cleared in
    // grey on black, and keeps pair 0 grey.)
    own_colours = tigetflag("bce") <= 0 && use_default_colors() == OK;
    pairs.assign(129, 0);
    next_pair = 1;
    terminal_pair(pair_index(7, 0, palette)); // first, so that it is always there
}

// The terminal's pair for present.h's `pair`, given it the first time. Should
// the terminal's run out, the look falls back to grey on black's.
short Terminal::State::terminal_pair(int pair) {
    if (pair <= 0 || size_t(pair) >= pairs.size()) return 0;
    short &given = pairs[size_t(pair)];
    if (given) return given;
    if (next_pair >= COLOR_PAIRS) return pairs[size_t(pair_index(7, 0, palette))];
    const PairColours c = pair_colours(pair, palette);
    if (init_pair(next_pair, short(c.fg), short(c.bg)) != OK) return pairs[size_t(pair_index(7, 0, palette))];
    given = next_pair++;
    return given;
}

// Erase the window: every cell a blank in grey on black, with its colours
// given. The grey pair is the window's background only meanwhile: ncurses
// gives the background's pair to every cell written in pair 0, which must
// stay pair 0 (see plan()), and clears the screen in pair 0.
void Terminal::State::erase_grey() {
    const wchar_t space[2] = {L' ', 0};
    cchar_t grey{}, rest{};
    setcchar(&grey, space, A_NORMAL, terminal_pair(pair_index(7, 0, palette)), nullptr);
    setcchar(&rest, space, A_NORMAL, 0, nullptr);
    wbkgrndset(stdscr, &grey);
    erase();
    wbkgrndset(stdscr, &rest);
}

// Character `c` as the terminal shows it, with any attribute it needs.
void Terminal::State::glyph(uint8_t c, wchar_t &wc, attr_t &attrs) const {
    if (utf8 || (c >= 0x20 && c < 0x7F)) {
        wc = wchar_t(cp437_to_unicode(c));
        return;
    }
    const Narrow n = narrow_glyph(c);
    if (n.acs) {
        const chtype line = NCURSES_ACS(n.acs); // ncurses falls back to ASCII itself
        wc = wchar_t(line & A_CHARTEXT);
        attrs |= line & A_ATTRIBUTES;
        return;
    }
    // A locale of its own (Latin-1, ...) may still have the character.
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const wchar_t u = wchar_t(cp437_to_unicode(c));
    wc = std::wcrtomb(buf, u, &state) != size_t(-1) ? u : wchar_t(n.ascii);
}

cchar_t Terminal::State::terminal_cell(uint8_t c, const Style &s) {
    attr_t attrs = A_NORMAL;
    if (s.bold) attrs |= A_BOLD;
    if (s.underline) attrs |= A_UNDERLINE;
    if (s.reverse) attrs |= A_REVERSE;
    if (s.blink) attrs |= A_BLINK;
    wchar_t text[2] = {L' ', 0};
    if (!s.blank) glyph(c, text[0], attrs);
    cchar_t cc{};
    setcchar(&cc, text, attrs, terminal_pair(s.pair), nullptr);
    return cc;
}

void Terminal::State::show_cursor(const Frame &f) {
    CursorLook look = cursor_look(f.shape, f.char_height);
    if (f.cursor_x >= f.cols || f.cursor_y >= f.rows) look = CursorLook::hidden;
    if (look != CursorLook::hidden) move(f.cursor_y, f.cursor_x);
    if (cursor_known && look == shown_cursor) return;
    cursor_known = true;
    shown_cursor = look;
    if (look == CursorLook::hidden) {
        curs_set(0);
    } else if (set_style) {
        // The terminal keeps the style while the cursor is hidden.
        if (look != styled_cursor) {
            putp_to(out, tiparm(set_style, look == CursorLook::block ? 1 : 3)); // blinking, as on the PC
            styled_cursor = look;
        }
        curs_set(1);
    } else {
        curs_set(look == CursorLook::block ? 2 : 1);
    }
}

void Terminal::State::show_notice(const Frame &f) {
    erase_grey();
    const std::string text = "Please make the terminal at least " + std::to_string(f.cols) + "x" +
                             std::to_string(f.rows) + " (it is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) + ").";
    attr_set(A_NORMAL, terminal_pair(pair_index(7, 0, palette)), nullptr); // grey on black
    if (LINES > 0 && COLS > 0) mvaddnstr(0, 0, text.c_str(), COLS);
    attr_set(A_NORMAL, 0, nullptr);
    curs_set(0);
    cursor_known = false;
    refresh();
}

// Hand the cells of the plan's step `step` to ncurses (the screen at the top
// left, the rest of a larger terminal blank).
void Terminal::State::hand_over(const Plan &plan, int step) {
    if (plan.full && step == 0) erase_grey();
    std::vector<cchar_t> cells;
    for (const Run &run : plan.runs) {
        if (run.step != step) continue;
        cells.clear();
        for (const Cell &cell : run.cells) cells.push_back(terminal_cell(cell.c, cell.style));
        mvadd_wchnstr(run.y, run.x, cells.data(), int(cells.size()));
    }
}

// Bring the terminal up to date with the emulated screen: the cells that
// changed since the last time, then one refresh.
void Terminal::State::present() {
    const uint64_t gen = pc::generation();
    if (reader && reader->ring()) beep();
    const std::string status = reader ? reader->status() : std::string();
    if (!redraw && !too_small && shown.frame.cols && gen == shown_generation && status == status_shown) return;
    const Frame f = capture();
    if (LINES < f.rows || COLS < f.cols) {
        if (!too_small || redraw) show_notice(f);
        too_small = true;
        redraw = false;
        shown = Shown{};
        return;
    }
    too_small = false;
    if (redraw) shown = Shown{};
    const Plan p = plan(shown, f, palette, utf8, rest_style(palette, own_colours));
    // A step before the last leaves the cursor where the writing ends.
    leaveok(stdscr, p.steps > 1);
    if (p.full) status_drawn = false; // erased with the rest
    for (int step = 0; step < p.steps; step++) {
        hand_over(p, step);
        if (step == p.steps - 1) {
            if (reader) show_status(f, status);
            leaveok(stdscr, FALSE);
            show_cursor(f);
        }
        refresh();
    }
    take(shown, f, p);
    shown_generation = gen;
    redraw = false;
}

// The reader's line on the row below the PC's screen, in grey on black, or
// where the terminal has no such row in its title, if it has one.
void Terminal::State::show_status(const Frame &f, const std::string &status) {
    if (LINES > f.rows) {
        if (status_drawn && status == status_shown) return;
        std::string line = status.substr(0, size_t(f.cols));
        line.resize(size_t(f.cols), ' ');
        attr_set(A_NORMAL, terminal_pair(pair_index(7, 0, palette)), nullptr);
        mvaddnstr(f.rows, 0, line.c_str(), COLS);
        attr_set(A_NORMAL, 0, nullptr);
        status_drawn = true;
    } else if (title_start && (status != status_shown || status_drawn)) {
        if (!title_set) write_out(title_push);
        title_set = true;
        putp_to(out, tiparm(title_start, 0));
        write_out(("kestavo: " + status).c_str());
        putp_to(out, title_end);
        status_drawn = false;
    }
    status_shown = status;
}

// ---- ending ---------------------------------------------------------------------

// The final screen's rows with text on them, for the normal screen.
std::string Terminal::State::final_text(const Frame &f) const {
    std::string text;
    for (int y = 0; y < f.rows; y++) {
        std::string row;
        size_t used = 0;
        for (int x = 0; x < f.cols; x++) {
            const uint8_t c = uint8_t(f.at(x, y));
            const bool blank = c == 0 || c == ' ' || c == 0xFF || style_for(uint8_t(f.at(x, y) >> 8), palette, f.mono).blank;
            if (blank) row += ' ';
            else if (utf8) append_utf8(row, cp437_to_unicode(c));
            else row += c < 0x80 && c >= 0x20 ? char(c) : narrow_glyph(c).ascii;
            if (!blank) used = row.size();
        }
        if (used) text += row.substr(0, used) + '\n';
    }
    return text;
}

void Terminal::State::finish(int status) {
    if (trace) note("end %d", status);
    leave_raw_mode();
    std::exit(status);
}

// ---- reading keys ----------------------------------------------------------------

namespace {
constexpr uint16_t ctrl_c = pc::us_word(0x03);
} // namespace

void Terminal::State::deliver(const std::vector<keydecode::Keystroke> &keys) {
    if (trace) note_keys(keys);
    for (const auto &k : keys) {
        if (k.word == ctrl_c) finish(exit_status::signalled(SIGINT)); // Ctrl-C switches the PC off
        pc::kb_push(k.word, k.shift);
    }
}

// Read what ncurses has, without waiting. Returns the number of events.
// Every event read here was waiting at once, so all of them are handed to
// the key decoder with the time the reading began: a process that is
// descheduled between two of them (a loaded machine) must not see an Esc
// and the key sent with it as two keys apart in time.
int Terminal::State::drain() {
    if (trace) relay();
    int events = 0;
    const int64_t read_at = now_ms();
    for (;;) {
        // In every locale a character as the C library decodes it from the
        // locale's character set (a high bit is part of a letter, never Alt).
        wint_t wc = 0;
        const int r = wget_wch(stdscr, &wc);
        if (r == ERR) break;
        events++;
        if (r == KEY_CODE_YES && wc == KEY_RESIZE) {
            if (trace) note("event resize %dx%d", COLS, LINES);
            redraw = true;
            continue;
        }
        if (r != KEY_CODE_YES) {
            if (trace) note_event(false, uint32_t(wc), nullptr, nullptr);
            deliver(keydecode::feed(keydecode::character(uint32_t(wc)), read_at));
            continue;
        }
        char *sequence = keybound(int(wc), 0); // what the terminal sent for it
        if (trace) note_event(true, uint32_t(wc), keyname(int(wc)), sequence);
        const std::vector<keydecode::Keystroke> keys =
            keydecode::feed(keydecode::keycode(uint32_t(wc), keyname(int(wc)), sequence), read_at);
        std::free(sequence);
        deliver(keys);
    }
    deliver(keydecode::tick(now_ms()));
    return events;
}

// Block until input, a signal or `timeout` ms (-1: no limit) and take
// what arrived. Ends the process on a signal or when the terminal is gone.
void Terminal::State::wait_input(int timeout) {
    if (reader) {
        const int due = reader->service(now_ms());
        if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    }
    // A descriptor of -1 is passed over by ppoll.
    pollfd fds[3] = {{in_fd, POLLIN, 0},
                     {indicator ? indicator->fd() : -1, POLLIN, 0},
                     {reader ? reader->fd() : -1, POLLIN, 0}};
    pollfd &input = fds[0];
    timespec t{timeout / 1000, (timeout % 1000) * 1000000L};
    const int r = ppoll(fds, 3, timeout < 0 ? nullptr : &t, &waiting_mask);
    if (caught) finish(exit_status::signalled(caught));
    if (r > 0 && fds[1].fd >= 0 && fds[1].revents) indicator->ready(fds[1].revents, now_ms());
    if (r > 0 && fds[2].fd >= 0 && fds[2].revents) reader->ready(fds[2].revents, now_ms());
    if (r < 0) {
        if (errno == EINTR) {
            drain(); // a resize: ncurses hands it over as KEY_RESIZE
            return;
        }
        // ppoll itself failed: nothing to wait on any more.
        finish(exit_status::signalled(SIGHUP));
    }
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) finish(exit_status::signalled(SIGHUP));
    // Readable, yet nothing came, again and again: the end of input. (Once
    // can be a character's first byte that ncurses holds for the rest.)
    if (drain() > 0 || !(input.revents & POLLIN)) {
        empty_wakes = 0;
        return;
    }
    int n = 0;
    if (++empty_wakes >= 3 && (ioctl(in_fd, FIONREAD, &n) != 0 || n == 0)) finish(exit_status::signalled(SIGHUP));
}

namespace {

// The next timeout: the held Esc's, bounded by `limit` (-1: none).
int next_timeout(int limit) {
    const int esc = keydecode::wait_ms(now_ms());
    if (esc < 0) return limit;
    return limit < 0 ? esc : std::min(esc, limit);
}

} // namespace

// ---- the host ---------------------------------------------------------------------

std::unique_ptr<Terminal> Terminal::open(FILE *in, FILE *out, const Options &options, std::string *error) {
    auto st = std::make_unique<State>();
    st->in = in;
    st->out = out;
    st->in_fd = fileno(in);
    st->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    st->have_saved_tty = tcgetattr(st->in_fd, &st->saved_tty) == 0;
    if (options.trace) {
        int relay[2];
        if (pipe2(relay, O_CLOEXEC) != 0 || !(st->relay_in = fdopen(relay[0], "r"))) {
            *error = std::string("cannot pass the terminal's input on for the trace: ") + std::strerror(errno);
            return nullptr;
        }
        st->relay_out = relay[1];
        st->trace = options.trace;
        st->trace_start = now_ms();
    }
    st->screen = newterm(options.type, out, st->relay_in ? st->relay_in : in);
    if (!st->screen) {
        const char *term = options.type ? options.type : std::getenv("TERM");
        *error = std::string("cannot use the terminal type \"") + (term ? term : "") + "\"";
        return nullptr;
    }
    st->enter_raw_mode();
    if (options.catch_signals) st->install_signals();
    else sigprocmask(SIG_BLOCK, nullptr, &st->waiting_mask);
    st->init_colours();
    st->set_style = tigetstr("Ss");
    st->reset_style = tigetstr("Se");
    if (!usable(st->set_style) || !usable(st->reset_style)) st->set_style = st->reset_style = nullptr;
    keydecode::reset_state();
    if (st->trace) st->note_start();
    return std::unique_ptr<Terminal>(new Terminal(std::move(st)));
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() {
    restore();
    if (state_->screen) delscreen(state_->screen);
    if (state_->relay_in) std::fclose(state_->relay_in);
    if (state_->relay_out >= 0) ::close(state_->relay_out);
}

void Terminal::restore() { state_->leave_raw_mode(); }

bool Terminal::colours() const { return state_->palette != Palette::mono; }

void Terminal::attach_indicator(const Indicator *indicator) { state_->indicator = indicator; }

void Terminal::attach_reader(const Reader *reader) {
    State &t = *state_;
    t.reader = reader;
    // The title: terminfo's status line where it goes to the title (hs,
    // tsl, fsl), else xterm's own sequence on the xterm family.
    const char *start = tigetstr("tsl"), *end = tigetstr("fsl");
    const char *term = termname();
    if (tigetflag("hs") > 0 && usable(start) && usable(end)) {
        t.title_start = start;
        t.title_end = end;
    } else if (term && (std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "screen", 6) == 0 ||
                        std::strncmp(term, "tmux", 4) == 0)) {
        t.title_start = "\033]2;";
        t.title_end = "\007";
    }
}

void Terminal::wait_key() {
    State &t = *state_;
    // Keys typed while the notice is up wait until the screen can be seen.
    while (pc::kb_pending() == 0 || t.too_small) {
        if (t.trace) t.present_noted();
        else t.present();
        if (pc::kb_pending() && !t.too_small) break;
        t.wait_input(next_timeout(-1));
    }
}

void Terminal::poll() { state_->drain(); }

std::optional<std::string> Terminal::weigh(int width) {
    State &t = *state_;
    if (!t.indicator) return std::nullopt;
    t.indicator->start(width, now_ms());
    for (int left; (left = t.indicator->pending(now_ms())) >= 0;) t.wait_input(next_timeout(left));
    const std::string digits = t.indicator->result();
    if (digits.empty()) beep();
    return digits;
}

std::optional<pc::Host::ZeroCheck> Terminal::zero_check() {
    State &t = *state_;
    if (!t.indicator) return std::nullopt;
    t.indicator->start_zero(now_ms());
    for (int left; (left = t.indicator->pending(now_ms())) >= 0;) t.wait_input(next_timeout(left));
    ZeroCheck check;
    check.zero = t.indicator->zero(&check.weight, &check.unit);
    if (!check.zero) beep();
    return check;
}

void Terminal::sleep(unsigned seconds) {
    State &t = *state_;
    const int64_t end = now_ms() + int64_t(seconds) * 1000;
    for (;;) {
        if (t.trace) t.present_noted();
        else t.present();
        const int64_t left = end - now_ms();
        if (left <= 0) break;
        t.wait_input(next_timeout(int(left)));
    }
}

void Terminal::exit(int status) {
    State &t = *state_;
    const Frame last = capture();
    if (t.trace) t.note("end %d (the program's exit)", status);
    t.leave_raw_mode();
    const std::string text = t.final_text(last);
    std::fwrite(text.data(), 1, text.size(), t.out);
    std::fflush(t.out);
    std::exit(status);
}

void Terminal::end(int status) { state_->finish(status); }

Terminal &open_process_terminal(const char *name, FILE *trace) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", name);
        std::exit(exit_status::refused);
    }
    std::setlocale(LC_ALL, "");
    std::string error;
    Terminal::Options options;
    options.trace = trace;
    std::unique_ptr<Terminal> terminal = Terminal::open(stdin, stdout, options, &error);
    if (!terminal) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        std::exit(exit_status::refused);
    }
    return *terminal.release();
}

pc::Adapter adapter_for(const Terminal &terminal, std::optional<pc::Adapter> adapter, int mode) {
    return adapter               ? *adapter
           : terminal.colours()  ? pc::Adapter::vga_colour
           : mode < 0 || mode == 7 ? pc::Adapter::mda
                                   : pc::Adapter::vga_mono;
}

void run(Terminal &terminal, const std::function<void()> &entry, const char *name) {
    try {
        entry();
    } catch (const std::exception &e) {
        const auto *stop = dynamic_cast<const pc::Stop *>(&e);
        const int status = stop ? stop->status : exit_status::internal;
        terminal.restore();
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        terminal.end(status);
    } catch (...) { // whatever else was thrown: the terminal is put back all the same
        terminal.restore();
        std::fprintf(stderr, "%s: stopped by an unknown error\n", name);
        terminal.end(exit_status::internal);
    }
    terminal.end(exit_status::ok);
}

void run_on_terminal(void (*entry)(), const char *name, std::optional<pc::Adapter> adapter, int mode,
                     FILE *trace) {
    Terminal &terminal = open_process_terminal(name, trace);
    const pc::Adapter kind = adapter_for(terminal, adapter, mode);
    pc::poweron(kind, uint8_t(mode >= 0 ? mode : pc::is_mono(kind) ? 7 : 3));
    pc::set_host(&terminal);
    run(terminal, entry, name);
}

} // namespace host
