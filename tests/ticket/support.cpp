// support.cpp - the ticket tests' shared pieces.
#include "tests/ticket/support.h"

#include "journal/tickets.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tickettest {

TempDir::TempDir() {
    char t[] = "/tmp/kestavo-ticket-test-XXXXXX";
    path = ::mkdtemp(t);
}

// The error_code overload is used because an exception leaving a destructor would end the whole
// test program.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Five head are assumed to a draft, less the calves. Drafts of 1000 and 1200 with one calf of 100
// at a taken rate of 2.5 give 9 head, 2100 before shrinkage, a weight of 2047 (2047.5 cut, not
// rounded) and an average of 227.
journal::LotRecord lot(std::vector<double> drafts, double calves, double calf_weight, double rate, bool taken,
                       int run, int number) {
    journal::LotRecord r;
    r.time = "2026-12-22T14:03:51+01:00";
    r.run = run;
    r.lot = number;
    r.scale_weights = drafts;
    double total = 0;
    for (double w : drafts) total += w;
    r.head = double(drafts.size()) * 5 - calves;
    r.calves = calves;
    r.calf_weight = calf_weight;
    r.weight_before_shrinkage = total - calf_weight;
    r.shrinkage_rate = rate;
    r.shrinkage_taken = taken;
    r.weight = int32_t(taken ? r.weight_before_shrinkage * (1 - rate / 100) : r.weight_before_shrinkage);
    // No drafts means no head, and the average is then 0 instead of a division by zero.
    r.average = r.head > 0 ? int32_t(r.weight / r.head) : 0;
    r.from_indicator = 0;
    r.draft_sources = std::string(drafts.size(), 'K');
    return r;
}

void write_lots(const std::string &dir, const std::vector<journal::LotRecord> &lots) {
    std::string text = journal::lots_header();
    int ticket = 0;
    // Each record is copied, so a number filled in here does not show in the caller's list.
    for (auto r : lots) {
        // Numbering goes on from the last ticket seen: tickets 0, 7, 0 are written as 1, 7, 8.
        if (!r.ticket) r.ticket = ++ticket; // the journal's serial
        ticket = r.ticket;
        text += journal::lot_line(r);
    }
    write_file(dir + "/lots.csv", text);
}

void append_lot(const std::string &dir, journal::LotRecord r) {
    const std::string path = dir + "/lots.csv";
    journal::LotsFile f;
    std::string why;
    // When the present text does not parse as a lots file, the header is written ahead of the
    // record.
    const bool fresh = !journal::parse_lots(read_file(path), f, &why);
    if (!r.ticket) r.ticket = journal::next_ticket(f, 1);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (fresh) out << journal::lots_header();
    out << journal::lot_line(r);
}

void begin_log(const std::string &dir) {
    std::string why, id;
    const int fd = journal::open_tickets(dir, &why, &id);
    journal::TicketEvent e;
    e.event = "from";
    e.ticket = 1;
    e.detail = "a new journal";
    // The id that open_tickets filled in is passed on to the append. A failure aborts, since a
    // test run without this first line would start from a state it did not ask for.
    if (fd < 0 || !journal::append_ticket_event(fd, e, &why, id)) std::abort();
    ::close(fd);
}

std::string site_file(const std::string &dir, const std::string &paper, int copies) {
    const std::string path = dir + "/site.conf";
    // Paper and copies go in unchecked, so a test can also write values that the site parser
    // refuses.
    write_file(path, "agency = Hartley Sale Barn\nlocation = Hartley, Iowa\nsite = HSB\nscale = R2\nunit = lb\n"
                     "paper = " + paper + "\ncopies = " + std::to_string(copies) + "\n");
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Only spaces are collapsed; line ends stay, empty lines included. "  a   b \n c " becomes "a
// b\nc".
std::string collapsed(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool wait_for(const std::string &dir, const std::function<bool()> &done, std::chrono::milliseconds limit) {
    // The watch is set before the first look, so a change made between a look and the poll is
    // still queued and wakes it. Non-blocking, so that the read loop below ends once the queue is
    // empty.
    const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(in, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool ok = false;
    // The condition is tested before the clock, so it is looked at at least once even with a limit
    // of zero.
    while (!(ok = done()) && std::chrono::steady_clock::now() < end) {
        pollfd p{in, POLLIN, 0};
        // The inotify event, or a look again now and then for what no
        // folder event tells (a process that ended).
        ::poll(&p, 1, 50);
        char buf[4096];
        // What the events say does not matter, but left unread they would make every later poll
        // return at once.
        while (::read(in, buf, sizeof buf) > 0) {
        }
    }
    ::close(in);
    return ok;
}

namespace {

// Code page 858 back to UTF-8, for the characters the tests print.
std::string from_cp858(unsigned char c) {
    // A byte not listed passes through as it is, which is right for ASCII only; a test that prints
    // another character above 0x7f needs a case here.
    switch (c) {
    case 0x82: return "é";
    case 0x90: return "É";
    case 0x8e: return "Ä";
    case 0x99: return "Ö";
    case 0x81: return "ü";
    case 0xab: return "½";
    case 0xd5: return "€";
    case 0xf1: return "±";
    default: return std::string(1, char(c));
    }
}

} // namespace

Receipt read_escpos(const std::string &b) {
    Receipt r;
    bool bold = false, big = false;
    std::string text;
    // True if n more bytes follow index i and no error was noted before. With 5 bytes, i = 3 and n
    // = 1 passes, while i = 4 is a command cut short.
    auto need = [&](size_t i, size_t n) {
        if (i + n >= b.size()) r.error = "a command cut short at byte " + std::to_string(i);
        return r.error.empty();
    };
    // Each branch leaves i on the last byte it used, and the loop's own step moves past it.
    for (size_t i = 0; i < b.size() && r.error.empty(); i++) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c == 0x1b) {
            if (!need(i, 1)) break;
            const char cmd = b[++i];
            if (cmd == '@') {
                r.inits++;
                bold = big = false;
            } else if (cmd == 't' && need(i, 1)) {
                r.code_page = static_cast<unsigned char>(b[++i]);
            } else if (cmd == 'E' && need(i, 1)) {
                bold = b[++i] != 0;
            } else if (cmd == 'd' && need(i, 1)) {
                i++; // the feed's count, which may be 0x0a
            } else if (r.error.empty()) {
                // A known command whose argument is missing also ends up here; the check on the
                // error keeps "cut short" from being overwritten.
                r.error = "unknown ESC command " + std::to_string(int(cmd));
            }
        } else if (c == 0x1d) {
            if (!need(i, 1)) break;
            const char cmd = b[++i];
            if (cmd == '!' && need(i, 1)) {
                const int n = static_cast<unsigned char>(b[++i]);
                // 0x11 doubles both width and height. A line carries a single flag for size, so
                // doubling just one of them is refused.
                big = n == 0x11;
                if (n != 0 && n != 0x11) r.error = "a size other than 1x1 and 2x2";
            } else if (cmd == 'V' && need(i, 1)) {
                const int m = static_cast<unsigned char>(b[++i]);
                // From 65 up the cut takes one more byte. Left in place it would be read as
                // content, and a feed of 0x0a would add an empty line.
                if (m >= 65 && need(i, 1)) i++; // the feed before the cut
                r.cuts.push_back(r.open);
                r.open.clear();
            } else if (r.error.empty()) {
                r.error = "unknown GS command " + std::to_string(int(cmd));
            }
        } else if (c == '\n') {
            // The whole line gets the style in force at its line end, even if it changed halfway.
            r.open.push_back({text, bold, big});
            text.clear();
        } else if (c < 0x20 || c == 0x7f) {
            r.error = "control byte " + std::to_string(int(c)) + " in the text";
        } else {
            text += from_cp858(c);
        }
    }
    if (!text.empty() && r.error.empty()) r.error = "text after the last line end";
    return r;
}

FifoPrinter::FifoPrinter(const std::string &at, bool reading) : path(at) {
    ::mkfifo(path.c_str(), 0600);
    // Being a writer too, this descriptor gets "nothing yet" and not end of file when the printing
    // program closes its end.
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // a reader all the while: never "away"
    if (reading)
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                drain();
            }
        });
}

// The thread is joined before the close, as it polls and reads fd until it sees stop; its 20 ms
// poll keeps that wait short.
FifoPrinter::~FifoPrinter() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
}

void FifoPrinter::drain() {
    std::lock_guard<std::mutex> g(m);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
}

std::string FifoPrinter::bytes() {
    // Called before taking the lock, because drain locks the same non-recursive mutex. With no
    // reading thread, this call also makes room in the FIFO.
    drain();
    std::lock_guard<std::mutex> g(m);
    return got;
}

Process::~Process() {
    if (pid > 0) {
        kill(SIGKILL);
        wait();
    }
}

void Process::kill(int sig) {
    // pid is -1 before a start and after a wait, and a kill of -1 would signal every process the
    // user may signal.
    if (pid > 0) ::kill(pid, sig);
}

int Process::wait() {
    int status = 0;
    if (pid <= 0) return -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the pid makes a second wait return -1 and leaves the destructor nothing to kill.
    pid = -1;
    // A process ended by SIGKILL, signal 9, gives 137, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void start(Process &p, const std::string &args, const std::string &err_file) {
    p.err = err_file;
    p.pid = ::fork();
    if (p.pid == 0) {
        // With exec the program takes the shell's place, so pid is its own and signals reach it
        // directly. Errors are appended, so a restart on the same file keeps the earlier ones.
        const std::string command = "exec " KESTAVO_TICKET " " + args + " 2>>" + err_file + " </dev/null";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
}

int run(const std::string &args, std::string *err) {
    TempDir d;
    Process p;
    start(p, args, d.path + "/err");
    const int status = p.wait();
    // Read before returning, since the folder is removed with d.
    if (err) *err = read_file(d.path + "/err");
    return status;
}

} // namespace tickettest
