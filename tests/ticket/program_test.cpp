// kestavo-ticket as a program: its refusals, following a journal into a
// PDF folder, a device file and a TCP listener, the printer away and back,
// void and reprint beside a follower and alone.
#include "journal/tickets.h"
#include "journal/zero.h"
#include "tests/ticket/support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace tickettest;

// Reads the log afresh at each call, so a test can poll it while the follower is writing. With no
// log yet it gives an empty one.
journal::TicketsFile log_of(const std::string &dir) {
    journal::TicketsFile f;
    std::string why;
    journal::read_tickets(dir, f, &why);
    return f;
}

// The log's lines as "event ticket detail", one a line, after the line
// its beginning writes (begin_log).
std::string events(const std::string &dir) {
    std::string out;
    for (const auto &e : log_of(dir).events)
        if (e.event != "from" || e.detail != "a new journal")
            out += e.event + " " + std::to_string(e.ticket) + (e.detail.empty() ? "" : " " + e.detail) + "\n";
    return out;
}

// Counts originals, reprints and void slips together, so the numbers waited for go on rising
// through a test.
size_t printed(const std::string &dir) {
    size_t n = 0;
    for (const auto &e : log_of(dir).events) n += e.event == "printed";
    return n;
}

// The text is left beside the PDF, in the same folder. If pdftotext fails the result is empty, and
// the caller's comparison fails on it.
std::string pdf_text(const std::string &path) {
    const std::string out = path + ".txt";
    if (std::system(("pdftotext -layout " + path + " " + out).c_str()) != 0) return "";
    return collapsed(read_file(out));
}

// The journal's folder, the printer's folder and the site file of one test. d must stay the first
// member: dir and out are made from its path as they are initialised, and it is destroyed after
// them.
struct Journal {
    TempDir d;
    std::string dir = d.path + "/journal", out = d.path + "/out", site;
    Journal(const std::string &paper = "80mm", int copies = 2) {
        std::filesystem::create_directory(dir);
        std::filesystem::create_directory(out);
        site = site_file(d.path, paper, copies);
    }
    // Callers add --reprint or --void with its reason behind this.
    std::string args(const std::string &printer) const { return dir + " --site " + site + " --printer " + printer; }
};

TEST(TicketProgram, RefusalsAreOneLineAndStatus2) {
    Journal j;
    write_file(j.d.path + "/bad.conf", "agency = A\nlocation = B\nsite = C\nscale = D\nunit = stone\n");
    write_lots(j.dir, {lot({1000})});
    const struct {
        std::string args, err;
    } cases[] = {
        {j.dir + " --site " + j.d.path + "/bad.conf --printer pdf:" + j.out,
         j.d.path + "/bad.conf: line 5: unit must be lb or kg (not \"stone\")"},
        {j.args("lpt1:"), "unknown printer \"lpt1:\": escpos:DEVICE, escpos:tcp:HOST:PORT, cups:QUEUE or pdf:FOLDER"},
        {j.args("escpos:tcp:printer"), "escpos:tcp: needs HOST:PORT (escpos:tcp:192.168.1.50:9100), not \"printer\""},
        {j.args("pdf:"), "the printer \"pdf:\" names no device, queue or folder"},
        {j.args("escpos:" + j.out + "/lp0") + " --reprint 2", "no ticket R2-000002 in " + j.dir + "/lots.csv"},
        {j.args("escpos:" + j.out + "/lp0") + " --void 1", "--void needs --reason TEXT (try --help)"},
        {j.args("escpos:" + j.out + "/lp0") + " --void 1 --reason ''",
         "--reason is empty (1 to 200 bytes of UTF-8 text) (try --help)"},
        {j.args("escpos:" + j.out + "/lp0") + " --void 1 --reason \"$(printf 'caf\\351')\"",
         "--reason is not UTF-8 (byte 4 is 0xE9) (1 to 200 bytes of UTF-8 text) (try --help)"},
        {j.args("escpos:" + j.out + "/lp0") + " --void 1 --reason x --reprint 1", "--void and --reprint cannot go together (try --help)"},
        {j.d.path + "/none --site " + j.site + " --printer escpos:" + j.out + "/lp0", j.d.path + "/none: No such file or directory"},
        // A file where the receipt printer's device should be is no printer.
        {j.args("escpos:" + j.site), j.site + ": a regular file, not a receipt printer (escpos: names a character "
                                              "device, /dev/usb/lp0)"},
        {j.args("escpos:" + j.out), j.out + ": not a device, not a receipt printer (escpos: names a character "
                                            "device, /dev/usb/lp0)"},
    };
    for (const auto &c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, &err), 2) << c.args;
        EXPECT_EQ(err, "kestavo-ticket: " + c.err + "\n") << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(j.dir + "/tickets.log"));
}

TEST(TicketProgram, FollowsIntoAPdfFolderWithVoidsAndReprints) {
#ifndef KESTAVO_CAIRO
    GTEST_SKIP() << "built without cairo: no pdf: printer";
#endif
    Journal j("a4", 3);
    write_lots(j.dir, {lot({1000}), lot({2000, 2100}, 0, 0, 0, false, 1, 2)});
    begin_log(j.dir);
    // The last zero check before the weighing (14:03:51+01:00), whatever
    // the offset each was written with.
    std::string zero = journal::zero_header();
    int serial = 0;
    for (const char *t : {"2026-12-22T12:50:00+00:00", "2026-12-22T13:55:02+01:00", "2026-12-22T13:10:00+00:00"})
        zero += journal::zero_line({++serial, t, 0, "lb"});
    write_file(j.dir + "/zero.csv", zero);
    Process follower;
    start(follower, j.args("pdf:" + j.out), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 2; }));
    EXPECT_TRUE(std::filesystem::exists(j.out + "/R2-000001.pdf"));
    const std::string second = pdf_text(j.out + "/R2-000002.pdf");
    EXPECT_NE(second.find("Draft 2 2100 lb"), std::string::npos) << second;
    EXPECT_NE(second.find("COPY 3 OF 3"), std::string::npos);
    EXPECT_NE(second.find("Last zero check 2026-12-22 13:55:02 +01:00"), std::string::npos) << second;
    EXPECT_EQ(second.find("REPRINT"), std::string::npos);

    // A second follower is refused; kestavo goes on writing lots.
    std::string err;
    EXPECT_EQ(run(j.args("pdf:" + j.out), &err), 2);
    EXPECT_EQ(err, "kestavo-ticket: another kestavo-ticket follows " + j.dir + "\n");
    append_lot(j.dir, lot({3000}, 0, 0, 0, false, 1, 3));
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 3; }));

    // Beside the follower the commands only record; the follower prints.
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --reprint 2", &err), 0);
    EXPECT_EQ(err, "kestavo-ticket: the reprint of R2-000002 is recorded; the kestavo-ticket following " + j.dir +
                       " prints it\n");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 4; }));
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --void 1 --reason 'wrong pen, \"A\"'", &err), 0);
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 5; }));
    const std::string reprint = pdf_text(j.out + "/R2-000002-reprint-1.pdf");
    EXPECT_TRUE(reprint.starts_with("*** REPRINT ***\n")) << reprint;
    const std::string slip = pdf_text(j.out + "/R2-000001-void.pdf");
    EXPECT_NE(slip.find("VOID\nR2-000001\n"), std::string::npos) << slip;
    EXPECT_NE(slip.find("wrong pen, \"A\""), std::string::npos) << slip;
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --void 1 --reason again", &err), 2);
    EXPECT_EQ(err, "kestavo-ticket: R2-000001 is void already\n");

    follower.kill(SIGTERM);
    EXPECT_EQ(follower.wait(), 0);
    // Alone, a command prints itself.
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --reprint 2", &err), 0);
    EXPECT_EQ(err, "kestavo-ticket: R2-000002 reprint printed\n");
    EXPECT_TRUE(std::filesystem::exists(j.out + "/R2-000002-reprint-2.pdf"));
    EXPECT_EQ(events(j.dir), "sending 1 original\nprinted 1 original\nsending 2 original\nprinted 2 original\n"
                             "sending 3 original\nprinted 3 original\nreprint 2\nsending 2 reprint\nprinted 2 reprint\n"
                             "void 1 wrong pen, \"A\"\nsending 1 void\nprinted 1 void\n"
                             "reprint 2\nsending 2 reprint\nprinted 2 reprint\n");
    // The folder holds the tickets and nothing half written.
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(j.out))
        files += e.path().extension() == ".pdf" && e.path().filename().string()[0] != '.';
    EXPECT_EQ(files, 6u);
}

// The reprint of a voided ticket, on a receipt and in a PDF, says VOID and
// why: never an unqualified ticket for a voided number.
TEST(TicketProgram, AVoidedTicketsReprintSaysVoid) {
    Journal j("80mm", 1);
    write_lots(j.dir, {lot({1000})});
    begin_log(j.dir);
    FifoPrinter printer(j.d.path + "/lp0");
    const std::string receipt = j.args("escpos:" + printer.path);
    std::string err;
    ASSERT_EQ(run(receipt + " --void 1 --reason 'weighed twice'", &err), 0) << err;
    ASSERT_EQ(run(receipt + " --reprint 1", &err), 0) << err;
    const Receipt r = read_escpos(printer.bytes());
    ASSERT_EQ(r.cuts.size(), 3u); // the original, the void slip, the reprint
    std::string text;
    for (const auto &l : r.cuts[2]) text += collapsed(l.text) + "\n";
    EXPECT_TRUE(text.starts_with("*** REPRINT ***\n*** VOID ***\nReason: weighed twice\n")) << text;
#ifdef KESTAVO_CAIRO
    ASSERT_EQ(run(j.args("pdf:" + j.out) + " --reprint 1", &err), 0) << err;
    EXPECT_TRUE(pdf_text(j.out + "/R2-000001-reprint-1.pdf").starts_with("*** REPRINT ***\n*** VOID ***\nReason: weighed twice\n"));
#endif
}

#ifdef KESTAVO_CAIRO
// A print a kill cut short before it was named is removed at the start;
// tickets that carry no weigher are said to.
TEST(TicketProgram, LeftoversRemovedAndAMissingWeigherSaid) {
    Journal j("80mm", 1);
    for (const char *name : {".R2-000146-reprint.AbC123", ".R2-000147.x1Y2z3", ".R3-000001.AbC123", ".notes"})
        write_file(j.out + "/" + name, "%PDF-1.5");
    auto weighed = lot({1000});
    weighed.weigher = "JS";
    write_lots(j.dir, {lot({1000}), lot({2000}, 0, 0, 0, false, 1, 2), weighed});
    begin_log(j.dir);
    Process follower;
    start(follower, j.args("pdf:" + j.out), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 3; }));
    follower.kill(SIGTERM);
    EXPECT_EQ(follower.wait(), 0);
    std::vector<std::string> hidden;
    for (const auto &e : std::filesystem::directory_iterator(j.out))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().filename());
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{".R3-000001.AbC123", ".notes"})); // another scale's, and not a print
    const std::string err = read_file(j.d.path + "/err");
    EXPECT_NE(err.find("removed " + j.out + "/.R2-000146-reprint.AbC123, a print cut short before it was named"),
              std::string::npos)
        << err;
    const std::string no_weigher = "carries no weigher, nor will the tickets after it";
    EXPECT_NE(err.find("R2-000001 " + no_weigher), std::string::npos) << err; // said once for 1 and 2
    EXPECT_EQ(err.find("R2-000002 " + no_weigher), std::string::npos) << err;
}
#endif

TEST(TicketProgram, ADeviceAwayAndBackGetsEveryTicketInOrder) {
    Journal j;
    const std::string device = j.d.path + "/lp0";
    write_lots(j.dir, {lot({1000}), lot({2000}, 0, 0, 0, false, 1, 2)});
    begin_log(j.dir);
    Process follower;
    start(follower, j.args("escpos:" + device), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.d.path, [&] { return read_file(j.d.path + "/err").find("printer away") != std::string::npos; }));
    append_lot(j.dir, lot({3000}, 0, 0, 0, false, 1, 3)); // kestavo goes on meanwhile
    EXPECT_EQ(printed(j.dir), 0u);
    EXPECT_EQ(events(j.dir), "");                          // nothing handed over yet
    FifoPrinter printer(device);                           // plugged in
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 3; }));
    const Receipt r = read_escpos(printer.bytes());
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.cuts.size(), 6u); // two copies of each
    for (size_t i = 0; i < 6; i++) {
        std::string text;
        for (const auto &l : r.cuts[i]) text += l.text + "\n";
        text = collapsed(text);
        EXPECT_NE(text.find("\nR2-00000" + std::to_string(i / 2 + 1) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("COPY " + std::to_string(i % 2 + 1) + " OF 2"), std::string::npos) << text;
    }
    EXPECT_NE(read_file(j.d.path + "/err").find("the printer is back"), std::string::npos);
}

// A receipt printer on a TCP port of loopback: each connection's bytes,
// read to its end.
struct Listener {
    int fd = -1, port = 0;
    std::thread thread;
    std::mutex m;
    std::vector<std::string> jobs;
    std::atomic<bool> stop{false};
    std::atomic<int> resets{0}; // connections still to be reset half read, as a printer switched off
    std::atomic<int> drops{0};  // connections still to be closed at once, nothing read
    void listen_on(int p) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(p));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd, 8);
        thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0 || stop) break;
                std::string bytes;
                char buf[4096];
                if (drops > 0) {
                    drops--;
                    ::close(c);
                    continue;
                }
                if (resets > 0) {
                    resets--;
                    const ssize_t n [[maybe_unused]] = ::read(c, buf, 10);
                    linger off{1, 0}; // closed with a reset: the printer did not take it
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &off, sizeof off);
                    ::close(c);
                    continue;
                }
                for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
                {
                    // Kept before the close that tells the program the
                    // printer has it all.
                    std::lock_guard<std::mutex> g(m);
                    jobs.push_back(bytes);
                }
                ::close(c);
            }
        });
    }
    void close_port() {
        if (fd < 0) return;
        stop = true;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        thread.join();
        fd = -1;
    }
    ~Listener() { close_port(); }
};

// A port nobody listens on, free when asked.
int free_port() {
    Listener l;
    l.listen_on(0);
    const int p = l.port;
    l.close_port();
    return p;
}

TEST(TicketProgram, ATcpPrinterRefusingThenListening) {
    Journal j("80mm", 1);
    const int port = free_port();
    write_lots(j.dir, {lot({1000}), lot({2000}, 0, 0, 0, false, 1, 2)});
    begin_log(j.dir);
    Process follower;
    start(follower, j.args("escpos:tcp:127.0.0.1:" + std::to_string(port)), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.d.path, [&] {
        return read_file(j.d.path + "/err").find("Connection refused; 2 waiting") != std::string::npos;
    }));
    Listener printer;
    printer.listen_on(port);
    ASSERT_EQ(printer.port, port);
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 2; }));
    std::lock_guard<std::mutex> g(printer.m);
    ASSERT_EQ(printer.jobs.size(), 2u); // one connection a ticket
    for (size_t i = 0; i < 2; i++) {
        const Receipt r = read_escpos(printer.jobs[i]);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.code_page, 19);
        ASSERT_EQ(r.cuts.size(), 1u);
        std::string text;
        for (const auto &l : r.cuts[0]) text += l.text + "\n";
        EXPECT_NE(collapsed(text).find("\nR2-00000" + std::to_string(i + 1) + "\n"), std::string::npos);
    }
}

TEST(TicketProgram, APrintCutShortGoesAgainMarkedReprint) {
    Journal j("80mm", 1);
    Listener printer;
    printer.resets = 1;
    printer.listen_on(0);
    write_lots(j.dir, {lot({1000})});
    begin_log(j.dir);
    Process follower;
    start(follower, j.args("escpos:tcp:127.0.0.1:" + std::to_string(printer.port)), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 1; })) << read_file(j.d.path + "/err");
    EXPECT_NE(read_file(j.d.path + "/err").find("print failed: "), std::string::npos);
    EXPECT_EQ(events(j.dir), "sending 1 original\nsending 1 original\nprinted 1 original\n");
    std::lock_guard<std::mutex> g(printer.m);
    ASSERT_EQ(printer.jobs.size(), 1u);
    const Receipt r = read_escpos(printer.jobs[0]);
    ASSERT_EQ(r.cuts.size(), 1u);
    EXPECT_EQ(collapsed(r.cuts[0].front().text), "*** REPRINT ***");
}

} // namespace

namespace {

// The exit status of `p` if it ends within `limit`, else -1 (and it is killed).
int ends_within(Process &p, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
            p.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A FIFO nobody has open is a printer away, not an open() that never
// returns; one nobody reads fills up, and the write waits for room with
// the signals heard: SIGTERM ends the follower at once.
TEST(TicketProgram, ADeviceThatBlocksNeitherHangsNorDeafens) {
    Journal j;
    const std::string device = j.d.path + "/lp0";
    std::vector<journal::LotRecord> lots;
    for (int i = 1; i <= 60; i++) lots.push_back(lot({1000.0 + i}, 0, 0, 0, false, 1, i)); // more than a FIFO holds
    write_lots(j.dir, lots);
    begin_log(j.dir);
    ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
    Process follower;
    start(follower, j.args("escpos:" + device), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.d.path, [&] { return read_file(j.d.path + "/err").find("no printer reads it") != std::string::npos; }));
    EXPECT_EQ(events(j.dir), ""); // nothing handed over
    follower.kill(SIGTERM);
    EXPECT_EQ(ends_within(follower, std::chrono::seconds(5)), 0);

    std::filesystem::remove(device);
    FifoPrinter stuck(device, false); // open, never read
    start(follower, j.args("escpos:" + device), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) >= 5; }));
    // The FIFO is full long before the sixtieth ticket: the follower waits
    // in a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t before = printed(j.dir);
    EXPECT_LT(before, 60u);
    follower.kill(SIGTERM);
    EXPECT_EQ(ends_within(follower, std::chrono::seconds(5)), 0) << "SIGTERM not heard in a write";
    const auto log = log_of(j.dir);
    // The write cut short: a sending line (some of it went: the next paper
    // says REPRINT), or unsent when not a byte went.
    ASSERT_FALSE(log.events.empty());
    EXPECT_TRUE(log.events.back().event == "sending" || log.events.back().event == "unsent") << events(j.dir);
}

// A printer that takes connections and drops them at once has printed
// nothing: the paper that finally comes out is the original, unmarked.
TEST(TicketProgram, APrinterDroppingConnectionsMakesNoFalseReprint) {
    Journal j("80mm", 1);
    Listener printer;
    printer.drops = 2;
    printer.listen_on(0);
    write_lots(j.dir, {lot({1000})});
    begin_log(j.dir);
    Process follower;
    start(follower, j.args("escpos:tcp:127.0.0.1:" + std::to_string(printer.port)), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 1; })) << read_file(j.d.path + "/err");
    const auto log = log_of(j.dir);
    int sendings = 0, unsent = 0;
    for (const auto &e : log.events) {
        sendings += e.event == "sending";
        unsent += e.event == "unsent";
    }
    EXPECT_EQ(sendings, 3) << events(j.dir);
    // A drop seen only once the bytes were on their way is uncertain (the
    // printer's side acknowledged them): allowed, and then marked.
    EXPECT_GE(unsent, 1) << events(j.dir) << read_file(j.d.path + "/err");
    EXPECT_NE(read_file(j.d.path + "/err").find("nothing printed: "), std::string::npos);
    std::lock_guard<std::mutex> g(printer.m);
    ASSERT_EQ(printer.jobs.size(), 1u);
    const Receipt r = read_escpos(printer.jobs[0]);
    ASSERT_EQ(r.cuts.size(), 1u);
    EXPECT_EQ(collapsed(r.cuts[0].front().text) == "*** REPRINT ***", unsent < 2) << events(j.dir);
}

} // namespace

namespace {

#ifdef KESTAVO_CAIRO
// A journal whose three tickets were printed into a PDF folder, then
// kestavo weighing on.
struct Printed : Journal {
    Printed() {
        write_lots(dir, {lot({1000}), lot({2000}, 0, 0, 0, false, 1, 2), lot({3000}, 0, 0, 0, false, 1, 3)});
        begin_log(dir);
        Process follower;
        start(follower, args("pdf:" + out), d.path + "/err");
        wait_for(dir, [&] { return printed(dir) == 3; });
        follower.kill(SIGTERM);
        follower.wait();
        append_lot(dir, lot({4000}, 0, 0, 0, false, 1, 4));
    }
    size_t pdfs() const {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(out)) n += e.path().extension() == ".pdf";
        return n;
    }
};

// A tickets.log that lost what it held is no fresh start: refused, saying
// what is missing and how to go on, before anything prints.
TEST(TicketProgram, ALostLogIsNoFreshStart) {
    const std::string log = "/journal/tickets.log";
    const struct {
        const char *what;
        std::function<void(const std::string &)> damage;
        std::string says; // after the journal's folder
    } cases[] = {
        {"removed", [](const std::string &p) { std::filesystem::remove(p); }, log + " is missing, but lots.csv holds tickets R2-000001 to R2-000004"},
        {"emptied", [](const std::string &p) { write_file(p, ""); }, log + " is empty, but lots.csv holds tickets R2-000001 to R2-000004"},
        {"its header alone", [](const std::string &p) { write_file(p, journal::tickets_header()); },
         log + " holds no event, but lots.csv holds tickets R2-000001 to R2-000004"},
        {"cut in half",
         [](const std::string &p) {
             const std::string text = read_file(p);
             size_t at = 0;
             for (int line = 0; line < 4; line++) at = text.find('\n', at) + 1; // the header, from, ticket 1
             write_file(p, text.substr(0, at + 20));
         },
         log + " says nothing of R2-000002, though "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Printed j;
        c.damage(j.dir + "/tickets.log");
        for (const std::string &extra : {std::string(), std::string(" --reprint 1")}) {
            std::string err;
            EXPECT_EQ(run(j.args("pdf:" + j.out) + extra, &err), 2) << err;
            EXPECT_NE(err.find(j.d.path + c.says), std::string::npos) << err;
            EXPECT_NE(err.find("Check the paper, then start kestavo-ticket with --from-ticket N"), std::string::npos);
        }
        EXPECT_EQ(j.pdfs(), 3u);
    }
}

// --from-ticket prints from the ticket asked on, unmarked, and records it.
TEST(TicketProgram, FromATicketOnAfterThePaperWasChecked) {
    Printed j;
    std::filesystem::remove(j.dir + "/tickets.log");
    std::string err;
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --from-ticket 6", &err), 2);
    EXPECT_EQ(err, "kestavo-ticket: --from-ticket 6: lots.csv holds no ticket R2-000006 (the last is R2-000004)\n");
    Process follower;
    start(follower, j.args("pdf:" + j.out) + " --from-ticket 4", j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 1; })) << read_file(j.d.path + "/err");
    follower.kill(SIGTERM);
    EXPECT_EQ(follower.wait(), 0);
    EXPECT_EQ(events(j.dir), "from 4 asked: " + j.dir + "/tickets.log is missing, but lots.csv holds tickets "
                             "R2-000001 to R2-000004\nsending 4 original\nprinted 4 original\n");
    EXPECT_FALSE(pdf_text(j.out + "/R2-000004.pdf").starts_with("*** REPRINT"));
    EXPECT_EQ(j.pdfs(), 4u);
    // A later start needs no option: the log says where it went on.
    EXPECT_EQ(run(j.args("pdf:" + j.out) + " --reprint 4", &err), 0) << err;
}

// A follower whose tickets.log is removed, replaced or cut short stops
// printing, and says so.
TEST(TicketProgram, AFollowerStopsWhenItsLogLosesWhatItHeld) {
    const struct {
        const char *what;
        std::function<void(const std::string &)> damage;
        std::string says;
    } cases[] = {
        {"removed", [](const std::string &p) { std::filesystem::remove(p); }, " was removed"},
        {"replaced",
         [](const std::string &p) {
             write_file(p + ".new", read_file(p));
             std::filesystem::rename(p + ".new", p);
         },
         " was replaced by another file"},
        {"cut short", [](const std::string &p) { std::filesystem::resize_file(p, 80); }, " was cut short (to 80 bytes from "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Printed j;
        Process follower;
        start(follower, j.args("pdf:" + j.out), j.d.path + "/err2");
        ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 4; }));
        c.damage(j.dir + "/tickets.log");
        append_lot(j.dir, lot({5000}, 0, 0, 0, false, 1, 5));
        EXPECT_EQ(ends_within(follower, std::chrono::seconds(30)), 2);
        const std::string err = read_file(j.d.path + "/err2");
        EXPECT_NE(err.find(j.dir + "/tickets.log" + c.says), std::string::npos) << err;
        EXPECT_NE(err.find("printing stops; "), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(j.out + "/R2-000005.pdf"));
    }
}

// A new journal starts with no option, and its log is begun at once.
TEST(TicketProgram, ANewJournalStartsAsItIs) {
    Journal j;
    write_file(j.dir + "/lots.csv", journal::lots_header());
    Process follower;
    start(follower, j.args("pdf:" + j.out), j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.d.path, [&] { return read_file(j.d.path + "/err").find("following") != std::string::npos; }));
    append_lot(j.dir, lot({1000}));
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 1; }));
    const auto log = log_of(j.dir);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().event + " " + log.events.front().detail, "from a new journal");
}
#endif

} // namespace

namespace {

// An indicator weighing in kg beside a site file saying lb: no ticket
// prints kg as lb. Refused at the start; while following, the zero check
// that says so stops the printing.
TEST(TicketProgram, AWeightIsNeverPrintedInAnotherUnit) {
    Journal j;
    write_lots(j.dir, {lot({455})});
    begin_log(j.dir);
    write_file(j.dir + "/zero.csv", journal::zero_header() + journal::zero_line({1, "2026-12-22T13:55:02+01:00", 0, "kg"}));
    FifoPrinter printer(j.d.path + "/lp0");
    const std::string args = j.args("escpos:" + printer.path);
    const std::string says = j.dir + "/zero.csv: the scale's zero check 1 was read in kg, but the site file's unit "
                                     "is lb: its tickets would print the weights in a unit they were not weighed in";
    for (const std::string &extra : {std::string(), std::string(" --reprint 1")}) {
        std::string err;
        EXPECT_EQ(run(args + extra, &err), 2);
        EXPECT_EQ(err, "kestavo-ticket: " + says + "\n");
    }
    write_file(j.dir + "/zero.csv", journal::zero_header() + journal::zero_line({1, "2026-12-22T13:55:02+01:00", 0, "lb"}));
    Process follower;
    start(follower, args, j.d.path + "/err");
    ASSERT_TRUE(wait_for(j.dir, [&] { return printed(j.dir) == 1; }));
    std::ofstream(j.dir + "/zero.csv", std::ios::app) << journal::zero_line({2, "2026-12-22T14:30:00+01:00", 0, "kg"});
    append_lot(j.dir, lot({455}, 0, 0, 0, false, 1, 2));
    EXPECT_EQ(ends_within(follower, std::chrono::seconds(30)), 2);
    EXPECT_NE(read_file(j.d.path + "/err").find("zero check 2 was read in kg"), std::string::npos);
    EXPECT_EQ(printed(j.dir), 1u);
    EXPECT_EQ(read_escpos(printer.bytes()).cuts.size(), 2u); // ticket 1's two copies alone
}

} // namespace
