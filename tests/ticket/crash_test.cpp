// The crash test: 200 sessions of random lots with kestavo-ticket killed
// (SIGKILL) at random points, the printer (a device file) going away and
// coming back, voids and reprints asked for with and without a follower.
// The lots are written to lots.csv directly, as kestavo appends them: what
// is tested is the ticket program, and typing them through kestavo would
// prove nothing more about it. At the end of each session, with the
// printer back and a follower left to finish: every ticket is on paper, in
// order of their numbers, the first paper of each unmarked unless a
// handover of it ended uncertain before (then marked), any later one
// marked REPRINT; no paper without a `sending` line that no `unsent` line
// takes back; every void slip
// and every reprint asked for on paper, and asked (on disk) before it went.
#include "journal/chain.h"
#include "journal/tickets.h"
#include "journal/verify.h"
#include "tests/ticket/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using namespace tickettest;

struct Paper {
    long ticket = 0;
    bool void_slip = false, marked = false;
};

std::vector<Paper> papers_of(const std::string &bytes, std::string *error) {
    std::vector<Paper> out;
    const Receipt r = read_escpos(bytes);
    *error = r.error;
    if (!r.open.empty()) *error = "lines after the last cut";
    static const std::regex id("^R2-([0-9]{6})$");
    for (const auto &cut : r.cuts) {
        Paper p;
        for (const auto &line : cut) {
            const std::string t = collapsed(line.text);
            std::smatch m;
            if (std::regex_match(t, m, id)) p.ticket = std::stol(m[1]);
            if (t == "VOID") p.void_slip = true;
            if (t == "*** REPRINT ***") p.marked = true;
        }
        if (!p.ticket) *error = "a cut with no ticket id";
        out.push_back(p);
    }
    return out;
}

// The papers of ticket `n`, void slips included.
int on_paper_total(const std::vector<Paper> &papers, long n) {
    int total = 0;
    for (const Paper &p : papers) total += p.ticket == n;
    return total;
}

// One session; `cut` counts the handovers the kills cut short (a sending
// line with no printed line after it).
void session(unsigned seed, int &cut) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    TempDir d;
    const std::string dir = d.path + "/journal", device = d.path + "/lp0";
    std::filesystem::create_directory(dir);
    const std::string site = site_file(d.path, "80mm", 1);
    const std::string args = dir + " --site " + site + " --printer escpos:" + device;
    const std::string err = d.path + "/err";
    write_file(dir + "/lots.csv", journal::lots_header());
    // The journal's id: tickets.log is chained from it, and a kill anywhere
    // must never leave a false break in its chain.
    write_file(dir + "/" + journal::id_name, "00112233445566778899aabbccddeeff\n");
    begin_log(dir);
    FifoPrinter printer(device);

    long lots = 0;
    Process follower;
    const int steps = 6 + int(rng() % 10);
    for (int step = 0; step < steps; step++) {
        switch (rng() % 6) {
        case 0:
        case 1: // kestavo writes a lot
            append_lot(dir, lot({double(500 + rng() % 50000)}, 0, 0, 0, false, 1, int(++lots)));
            break;
        case 2: // a follower starts, or the one running is killed wherever it is
            if (follower.pid < 0) {
                start(follower, args, err);
                if (chance(50)) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
            } else {
                follower.kill(SIGKILL);
                follower.wait();
            }
            break;
        case 3: // the printer unplugged or plugged in again
            if (std::filesystem::exists(device)) std::filesystem::rename(device, device + ".away");
            else if (std::filesystem::exists(device + ".away")) std::filesystem::rename(device + ".away", device);
            break;
        case 4: // a void or reprint asked for; it may be killed too
            if (lots > 0) {
                const long n = 1 + long(rng() % uint64_t(lots));
                journal::TicketsFile before;
                std::string why;
                journal::read_tickets(dir, before, &why);
                const bool void_it = chance(40) && !journal::ticket_state(before, n).voids_asked;
                Process command;
                start(command, args + (void_it ? " --void " + std::to_string(n) + " --reason test"
                                               : " --reprint " + std::to_string(n)),
                      err);
                if (chance(20)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
                    command.kill(SIGKILL);
                }
                const int status = command.wait();
                ASSERT_TRUE(status == 0 || status == 1 || status == 128 + SIGKILL) << status;
            }
            break;
        default: // a while for the follower to get on
            if (follower.pid > 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 10000));
        }
    }
    follower.kill(SIGKILL);
    follower.wait();

    // The printer back and a follower to finish.
    if (std::filesystem::exists(device + ".away")) std::filesystem::rename(device + ".away", device);
    journal::TicketsFile log;
    std::vector<long> numbers;
    for (long n = 1; n <= lots; n++) numbers.push_back(n);
    const std::string last_err = d.path + "/last-err";
    start(follower, args, last_err);
    ASSERT_TRUE(wait_for(d.path, [&] { return read_file(last_err).find("following") != std::string::npos; }));
    ASSERT_TRUE(wait_for(dir, [&] {
        std::string why;
        return journal::read_tickets(dir, log, &why) && journal::pending_prints(log, numbers).empty();
    })) << read_file(err);
    follower.kill(SIGTERM);
    ASSERT_EQ(follower.wait(), 0);

    // What the log asked for, and what it says went.
    // A sending whose unsent line follows reached no printer: it neither
    // made paper nor makes the next one a REPRINT.
    std::map<long, int> sendings, asked_voids, asked_reprints;
    for (const auto &e : log.events) {
        if (e.event == "unsent") sendings[e.ticket]--;
        if (e.event == "void") asked_voids[e.ticket]++;
        if (e.event == "reprint") asked_reprints[e.ticket]++;
        if (e.event == "sending") {
            sendings[e.ticket]++;
            // A void slip or a reprint goes only once asked, on disk.
            if (e.detail == "void") {
                EXPECT_GE(asked_voids[e.ticket], 1) << e.serial;
            } else if (e.detail == "reprint") {
                EXPECT_GE(asked_reprints[e.ticket], 1) << e.serial;
            }
        }
    }

    std::string error;
    const std::vector<Paper> papers = papers_of(printer.bytes(), &error);
    ASSERT_EQ(error, "");
    std::map<long, int> on_paper, voids_on_paper, reprints_on_paper;
    long last_first = 0;
    for (const Paper &p : papers) {
        ASSERT_GE(p.ticket, 1);
        ASSERT_LE(p.ticket, lots);
        if (p.void_slip) {
            voids_on_paper[p.ticket]++;
            continue;
        }
        if (on_paper[p.ticket]++ == 0) {
            // Marked only when an earlier handover of it ended uncertain (a
            // kill between its sending line and the device's write), never
            // after one that certainly printed nothing: the program cannot
            // know that nothing came out only when nothing says so.
            if (p.marked) {
                EXPECT_GT(sendings[p.ticket], on_paper_total(papers, p.ticket))
                    << "the first paper of ticket " << p.ticket << " is marked REPRINT";
            }
            EXPECT_EQ(p.ticket, last_first + 1) << "ticket " << p.ticket << " first printed out of order";
            last_first = p.ticket;
        } else {
            EXPECT_TRUE(p.marked) << "a second paper of ticket " << p.ticket << " is not marked REPRINT";
        }
    }
    int printed = 0, sent = 0;
    for (const auto &e : log.events) {
        printed += e.event == "printed";
        sent += e.event == "sending";
        sent -= e.event == "unsent";
    }
    for (long n = 1; n <= lots; n++) {
        EXPECT_GE(on_paper[n], 1 + asked_reprints[n]) << "ticket " << n;
        EXPECT_EQ(voids_on_paper[n] >= 1, asked_voids[n] >= 1) << "ticket " << n;
        EXPECT_LE(on_paper[n] + voids_on_paper[n], sendings[n]) << "ticket " << n << ": paper without its sending line";
    }
    cut += sent - printed;
    const journal::JournalCheck check = journal::check_journal(dir);
    const journal::FileCheck::State st = check.file(journal::tickets_name).state;
    EXPECT_TRUE(st == journal::FileCheck::State::holds || (st == journal::FileCheck::State::missing && lots == 0))
        << (check.file(journal::tickets_name).faults.empty() ? "" : check.file(journal::tickets_name).faults[0].why)
        << "\n" << read_file(dir + "/" + journal::tickets_name);
}

TEST(TicketCrash, RandomSessionsKilledAnywhereLoseNoTicketAndMarkEverySecondPaper) {
    // 200 sessions at least, and more while no kill has yet fallen between a
    // handover and its printed line: on a loaded machine the kills land later.
    int cut = 0;
    for (unsigned seed = 1; seed <= 200 || (cut == 0 && seed <= 2000); seed++) {
        session(seed, cut);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(cut, 0) << "no kill fell between a ticket's handover and its printed line";
}

} // namespace
