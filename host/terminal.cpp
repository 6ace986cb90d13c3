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

#include "host/cp437.h"
#include "host/keydecode.h"
#include "host/present.h"
#include "pc/keyboard.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace host {

namespace {

const char *program = "kestavo";

// ---- raw mode: set up and put back -----------------------------------------

termios saved_tty{};       // the terminal's settings before we started
bool have_saved_tty = false;
bool curses_on = false;
bool utf8 = false;          // the locale writes UTF-8
Palette palette = Palette::mono;
bool own_colours = false; // pair 0 is the terminal's own colours, in which no cell is shown
const char *set_style = nullptr;   // terminfo Ss / Se: cursor style (DECSCUSR)
const char *reset_style = nullptr;

// Alt and Meta as an Esc before the key (xterm's metaSendsEscape and
// altSendsEscape), so that Alt+R comes as ESC r and not as the character ò
// does; the terminal's own setting is saved first and put back at the end.
// Terminals without these modes ignore them.
constexpr char alt_as_esc[] = "\033[?1036;1039s\033[?1036h\033[?1039h";
constexpr char alt_restore[] = "\033[?1036;1039r";
bool alt_set = false;

void write_out(const char *s) {
    std::fflush(stdout);
    std::fputs(s, stdout);
    std::fflush(stdout);
}

void enter_raw_mode() {
    raw();                 // every key arrives: no signal keys, no flow control
    noecho();
    nonl();                // Enter stays CR, told apart from Ctrl-J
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
        if (s && s != reinterpret_cast<char *>(-1) && std::strncmp(s, "\033O", 2) == 0) define_key(s, 0);
    }
    curses_on = true;
    write_out(alt_as_esc);
    alt_set = true;
}

void leave_raw_mode() {
    if (curses_on) {
        if (reset_style) {
            putp(reset_style);
            std::fflush(stdout);
        }
        curs_set(1);
        endwin();
        curses_on = false;
    }
    if (alt_set) {
        write_out(alt_restore);
        alt_set = false;
    }
    if (have_saved_tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_tty);
}

// ---- signals ----------------------------------------------------------------

constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
volatile sig_atomic_t caught = 0;
sigset_t waiting_mask; // the mask inside ppoll(): our signals let through

extern "C" void on_signal(int sig) { caught = sig; }

void install_signals() {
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

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- presenting the screen ---------------------------------------------------

Shown shown;              // what the terminal shows now (cols 0: nothing yet)
uint64_t shown_generation = 0;
bool redraw = true;       // the terminal must be drawn afresh
bool too_small = false;   // the notice is up instead of the screen
CursorLook shown_cursor = CursorLook::underline;
bool cursor_known = false;
CursorLook styled_cursor = CursorLook::hidden; // the last style sent (hidden: none yet)

void init_colours() {
    palette = Palette::mono;
    if (!has_colors() || start_color() != OK || COLORS < 8) return;
    palette = COLORS >= 16 && COLOR_PAIRS >= pairs_needed(Palette::colours16) ? Palette::colours16
              : COLOR_PAIRS >= pairs_needed(Palette::colours8)                 ? Palette::colours8
                                                                               : Palette::mono;
    if (palette == Palette::mono) return;
    // A terminal that does not erase in the background colour (no bce) can
    // be cleared in one go only to its own colours: ncurses would write every
    // cell in grey on black first, and then the screen over it. With 16
    // colours no cell needs pair 0, so there pair 0 is left to the
    // terminal's own colours, which then also make the return to it at the
    // end of every refresh the shortest. (One that does erase in the
    // background colour is cleared in grey on black, and keeps pair 0 grey.)
    own_colours = palette == Palette::colours16 && tigetflag("bce") <= 0 && use_default_colors() == OK;
    const int fgs = palette == Palette::colours16 ? 16 : 8;
    for (int bg = 0; bg < 8; bg++)
        for (int fg = 0; fg < fgs; fg++) {
            const int pair = pair_index(fg, bg, palette);
            const int colour = (fg & 8 ? 8 : 0) + terminal_colour(fg & 7);
            if (pair) init_pair(short(pair), short(colour), short(terminal_colour(bg)));
        }
}

// Erase the window: every cell a blank in grey on black, with its colours
// given. The grey pair is the window's background only meanwhile: ncurses
// gives the background's pair to every cell written in pair 0, which must
// stay pair 0 (see plan()), and clears the screen in pair 0.
void erase_grey() {
    const wchar_t space[2] = {L' ', 0};
    cchar_t grey{}, rest{};
    setcchar(&grey, space, A_NORMAL, short(pair_index(7, 0, palette)), nullptr);
    setcchar(&rest, space, A_NORMAL, 0, nullptr);
    wbkgrndset(stdscr, &grey);
    erase();
    wbkgrndset(stdscr, &rest);
}

// Character `c` as the terminal shows it, with any attribute it needs.
void glyph(uint8_t c, wchar_t &wc, attr_t &attrs) {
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

cchar_t terminal_cell(uint8_t c, const Style &s) {
    attr_t attrs = A_NORMAL;
    if (s.bold) attrs |= A_BOLD;
    if (s.underline) attrs |= A_UNDERLINE;
    if (s.reverse) attrs |= A_REVERSE;
    if (s.blink) attrs |= A_BLINK;
    wchar_t text[2] = {L' ', 0};
    if (!s.blank) glyph(c, text[0], attrs);
    cchar_t cc{};
    setcchar(&cc, text, attrs, short(s.pair), nullptr);
    return cc;
}

void show_cursor(const Frame &f) {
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
            putp(tiparm(set_style, look == CursorLook::block ? 1 : 3)); // blinking, as on the PC
            std::fflush(stdout); // putp writes through stdio, not ncurses' own buffer
            styled_cursor = look;
        }
        curs_set(1);
    } else {
        curs_set(look == CursorLook::block ? 2 : 1);
    }
}

void show_notice(const Frame &f) {
    erase_grey();
    const std::string text = "Please make the terminal at least " + std::to_string(f.cols) + "x" +
                             std::to_string(f.rows) + " (it is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) + ").";
    attr_set(A_NORMAL, short(pair_index(7, 0, palette)), nullptr); // grey on black
    if (LINES > 0 && COLS > 0) mvaddnstr(0, 0, text.c_str(), COLS);
    attr_set(A_NORMAL, 0, nullptr);
    curs_set(0);
    cursor_known = false;
    refresh();
}

// Hand the cells of the plan's step `step` to ncurses (the screen at the top
// left, the rest of a larger terminal blank).
void hand_over(const Plan &plan, int step) {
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
void present() {
    const uint64_t gen = pc::generation();
    if (!redraw && !too_small && shown.frame.cols && gen == shown_generation) return;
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
    for (int step = 0; step < p.steps; step++) {
        hand_over(p, step);
        if (step == p.steps - 1) {
            leaveok(stdscr, FALSE);
            show_cursor(f);
        }
        refresh();
    }
    take(shown, f, p);
    shown_generation = gen;
    redraw = false;
}

// ---- ending ---------------------------------------------------------------------

// The final screen's rows with text on them, for the normal screen.
std::string final_text(const Frame &f) {
    std::string out;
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
        if (used) out += row.substr(0, used) + '\n';
    }
    return out;
}

[[noreturn]] void finish(int status) {
    leave_raw_mode();
    std::exit(status);
}

// ---- reading keys ----------------------------------------------------------------

constexpr uint16_t ctrl_c = pc::us_word(0x03);

void deliver(const std::vector<keydecode::Keystroke> &keys) {
    for (const auto &k : keys) {
        if (k.word == ctrl_c) finish(130); // Ctrl-C switches the PC off
        pc::kb_push(k.word, k.shift);
    }
}

// Read what ncurses has, without waiting. Returns the number of events.
// Every event read here was waiting at once, so all of them are handed to
// the key decoder with the time the reading began: a process that is
// descheduled between two of them (a loaded machine) must not see an Esc
// and the key sent with it as two keys apart in time.
int drain() {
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
            redraw = true;
            continue;
        }
        if (r != KEY_CODE_YES) {
            deliver(keydecode::feed(keydecode::character(uint32_t(wc)), read_at));
            continue;
        }
        char *sequence = keybound(int(wc), 0); // what the terminal sent for it
        const std::vector<keydecode::Keystroke> keys =
            keydecode::feed(keydecode::keycode(uint32_t(wc), keyname(int(wc)), sequence), read_at);
        std::free(sequence);
        deliver(keys);
    }
    deliver(keydecode::tick(now_ms()));
    return events;
}

int empty_wakes = 0; // wake-ups in a row that found standard input readable and brought nothing

// Block until input, a signal or `timeout` ms (-1: no limit) and take
// what arrived. Ends the process on a signal or when the terminal is gone.
const Indicator *indicator = nullptr; // a scale beside the keyboard, if any

void wait_input(int timeout) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {indicator ? indicator->fd() : -1, POLLIN, 0}};
    pollfd &in = fds[0];
    timespec t{timeout / 1000, (timeout % 1000) * 1000000L};
    const int r = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, timeout < 0 ? nullptr : &t, &waiting_mask);
    if (caught) finish(128 + caught);
    if (r > 0 && fds[1].fd >= 0 && fds[1].revents) indicator->ready(fds[1].revents, now_ms());
    if (r < 0) {
        if (errno == EINTR) {
            drain(); // a resize: ncurses hands it over as KEY_RESIZE
            return;
        }
        // ppoll itself failed: nothing to wait on any more.
        finish(129);
    }
    if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) finish(129);
    // Readable, yet nothing came, again and again: the end of input. (Once
    // can be a character's first byte that ncurses holds for the rest.)
    if (drain() > 0 || !(in.revents & POLLIN)) {
        empty_wakes = 0;
        return;
    }
    int n = 0;
    if (++empty_wakes >= 3 && (ioctl(STDIN_FILENO, FIONREAD, &n) != 0 || n == 0)) finish(129);
}

// The next timeout: the held Esc's, bounded by `limit` (-1: none).
int next_timeout(int limit) {
    const int esc = keydecode::wait_ms(now_ms());
    if (esc < 0) return limit;
    return limit < 0 ? esc : std::min(esc, limit);
}

} // namespace

void Terminal::wait_key() {
    // Keys typed while the notice is up wait until the screen can be seen.
    while (pc::kb_pending() == 0 || too_small) {
        present();
        if (pc::kb_pending() && !too_small) break;
        wait_input(next_timeout(-1));
    }
}

void Terminal::poll() { drain(); }

void attach_indicator(const Indicator *i) { indicator = i; }

std::optional<std::string> Terminal::weigh(int width) {
    if (!indicator) return std::nullopt;
    indicator->start(width, now_ms());
    for (int left; (left = indicator->pending(now_ms())) >= 0;) wait_input(next_timeout(left));
    const std::string digits = indicator->result();
    if (digits.empty()) beep();
    return digits;
}

void Terminal::sleep(unsigned seconds) {
    const int64_t end = now_ms() + int64_t(seconds) * 1000;
    for (;;) {
        present();
        const int64_t left = end - now_ms();
        if (left <= 0) break;
        wait_input(next_timeout(int(left)));
    }
}

void Terminal::exit(int status) {
    const Frame last = capture();
    leave_raw_mode();
    const std::string text = final_text(last);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::exit(status);
}

void run_on_terminal(void (*entry)(), const char *name, void (*started)(), std::optional<pc::Adapter> adapter,
                     int mode) {
    program = name;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", program);
        std::exit(2);
    }
    std::setlocale(LC_ALL, "");
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    have_saved_tty = tcgetattr(STDIN_FILENO, &saved_tty) == 0;
    if (!newterm(nullptr, stdout, stdin)) {
        const char *term = std::getenv("TERM");
        std::fprintf(stderr, "%s: cannot use the terminal type \"%s\"\n", program, term ? term : "");
        std::exit(2);
    }
    enter_raw_mode();
    install_signals();
    init_colours();
    set_style = tigetstr("Ss");
    reset_style = tigetstr("Se");
    if (set_style == reinterpret_cast<char *>(-1) || !set_style || !reset_style ||
        reset_style == reinterpret_cast<char *>(-1)) {
        set_style = reset_style = nullptr;
    }
    const pc::Adapter kind = adapter                                   ? *adapter
                             : palette != Palette::mono                ? pc::Adapter::vga_colour
                             : mode < 0 || mode == 7                   ? pc::Adapter::mda
                                                                       : pc::Adapter::vga_mono;
    pc::poweron(kind, uint8_t(mode >= 0 ? mode : pc::is_mono(kind) ? 7 : 3));
    keydecode::reset_state();
    static Terminal terminal;
    pc::set_host(&terminal);
    try {
        if (started) started();
        entry();
    } catch (const std::exception &e) {
        leave_raw_mode();
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        const auto *stop = dynamic_cast<const pc::Stop *>(&e);
        std::exit(stop ? stop->status : 70);
    } catch (...) { // whatever else was thrown: the terminal is put back all the same
        leave_raw_mode();
        std::fprintf(stderr, "%s: stopped by an unknown error\n", program);
        std::exit(70);
    }
    finish(0);
}

} // namespace host
