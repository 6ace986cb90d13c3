// tickets.log: lines written and read back, torn lines, appends from many
// processes at once, and the prints a log still owes.
#include "folder/file.h"
#include "journal/tickets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The destructor removes the folder even when a failed ASSERT_* returns early from the test. The
// journal functions take the folder in path, the helpers below the full name that file() gives.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen suffix over the six X's in place, so the template must be a
        // writable array, not a pointer to a literal.
        char t[] = "/tmp/kestavo-tickets-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file() const { return path + "/" + journal::tickets_name; }
};

std::string text_of(const std::string &path) {
    std::string text, why;
    // The result is not checked here; a failed read is left to the caller's expectations on the
    // text.
    folder::read_file(path, text, &why);
    return text;
}

// Adds raw bytes past append_ticket_event, with no newline of its own, which is how the tests make
// torn and foreign files. It returns void because ASSERT_* needs that, and a failure here ends
// this helper but not the test that called it.
void append_to(const std::string &path, const std::string &data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
    ::close(fd);
}

// Sets neither serial nor time: append_ticket_event is expected to supply them, and ThePrintsOwed,
// which writes no file, sets them by hand.
journal::TicketEvent event(const std::string &what, long ticket, const std::string &detail = "",
                           const std::string &job = "") {
    journal::TicketEvent e;
    e.event = what;
    e.ticket = ticket;
    e.detail = detail;
    e.job = job;
    return e;
}

TEST(TicketsLog, WrittenAndReadBack) {
    TempDir d;
    journal::TicketsFile f;
    std::string why;
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why)) << why; // none yet: an empty log
    EXPECT_TRUE(f.events.empty());

    const int fd = journal::open_tickets(d.path, &why);
    ASSERT_GE(fd, 0) << why;
    std::vector<journal::TicketEvent> written = {
        event("sending", 1, "original"), event("printed", 1, "original", "R2-000001.pdf"),
        event("void", 1, "wrong lot, \"seller\" misread"), event("printed", 1, "void", "cups-17")};
    // Taken by reference, since the time read back is compared below with the one the append left
    // in the same element.
    for (auto &e : written) ASSERT_TRUE(journal::append_ticket_event(fd, e, &why)) << why;
    ::close(fd);

    const std::string text = text_of(d.file());
    EXPECT_TRUE(text.starts_with("serial,time,event,ticket,detail,job\n1,"));
    // A detail holding a comma and quotes is put in quotes with the inner ones doubled; the comma
    // before the newline is the empty job.
    EXPECT_NE(text.find(",void,1,\"wrong lot, \"\"seller\"\" misread\",\n"), std::string::npos) << text;
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why)) << why;
    ASSERT_EQ(f.events.size(), written.size());
    for (size_t i = 0; i < written.size(); i++) {
        EXPECT_EQ(f.events[i].serial, long(i + 1));
        EXPECT_EQ(f.events[i].time, written[i].time);
        EXPECT_EQ(f.events[i].event, written[i].event);
        EXPECT_EQ(f.events[i].detail, written[i].detail);
        EXPECT_EQ(f.events[i].job, written[i].job);
    }
    EXPECT_TRUE(f.bad.empty());
    EXPECT_FALSE(f.torn);
}

TEST(TicketsLog, ALineCutShortStaysAndTheNextIsWhole) {
    TempDir d;
    std::string why;
    int fd = journal::open_tickets(d.path, &why);
    auto e = event("sending", 4, "original");
    ASSERT_TRUE(journal::append_ticket_event(fd, e, &why));
    ::close(fd);
    append_to(d.file(), "2,2026-12-22T14:03:51+01:00,prin"); // a write cut short by a crash

    journal::TicketsFile f;
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why));
    // The tail without a newline is told by torn alone: the read still succeeds and the whole line
    // before it still counts.
    EXPECT_TRUE(f.torn);
    EXPECT_EQ(f.events.size(), 1u);

    fd = journal::open_tickets(d.path, &why);
    e = event("sending", 4, "original");
    // The append has to end the cut line before writing its own, or the two would run together and
    // both be lost.
    ASSERT_TRUE(journal::append_ticket_event(fd, e, &why));
    ::close(fd);
    // f still holds one event and torn from the read before, so the values below also show that a
    // read starts afresh instead of adding to f.
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why));
    EXPECT_FALSE(f.torn);
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[1].serial, 3); // the cut line keeps its serial's place
    ASSERT_EQ(f.bad.size(), 1u);
    EXPECT_EQ(f.bad[0].first, 3u);
}

TEST(TicketsLog, AHeaderCutShortIsFinished) {
    TempDir d;
    // A beginning of the real header passes as a log cut short at birth; the next test has a first
    // line that is no such beginning, and that is refused.
    append_to(d.file(), "serial,time,ev");
    std::string why;
    journal::TicketsFile f;
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why)) << why;
    const int fd = journal::open_tickets(d.path, &why);
    auto e = event("reprint", 2);
    ASSERT_TRUE(journal::append_ticket_event(fd, e, &why)) << why;
    ::close(fd);
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why)) << why;
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].serial, 1);
}

TEST(TicketsLog, ForeignFilesAndBadLines) {
    TempDir d;
    std::string why;
    journal::TicketsFile f;
    ASSERT_EQ(::mkfifo(d.file().c_str(), 0644), 0); // read at once, not waited on
    EXPECT_FALSE(journal::read_tickets(d.path, f, &why));
    EXPECT_EQ(why, "tickets.log: not a regular file");
    ::unlink(d.file().c_str());
    append_to(d.file(), "time,run,lot\n");
    EXPECT_FALSE(journal::read_tickets(d.path, f, &why));
    EXPECT_EQ(why, "tickets.log: not a tickets.log (its first line is not the header)");
    // The refusal looked for is the append's, so what opening returned is not asserted.
    const int fd = journal::open_tickets(d.path, &why);
    auto e = event("reprint", 2);
    EXPECT_FALSE(journal::append_ticket_event(fd, e, &why)); // nothing is added to another file
    ::close(fd);

    const std::string header = journal::tickets_header();
    // The time lacks its T and offset, and the line with 5 fields is one comma short, as an empty
    // last field counts too. An unknown detail is refused for printed, while a void's detail is
    // free text.
    const struct {
        std::string line, why;
    } cases[] = {
        {"1,2026-12-22T14:03:51+01:00,printed,1,copy,", "column detail holds \"copy\""},
        {"1,2026-12-22T14:03:51+01:00,eaten,1,,", "column event holds \"eaten\""},
        {"1,2026-12-22 14:03:51,void,1,,", "column time holds \"2026-12-22 14:03:51\""},
        {"1,2026-12-22T14:03:51+01:00,void,0,,", "column ticket holds \"0\""},
        {"x,2026-12-22T14:03:51+01:00,void,1,,", "column serial holds \"x\""},
        {"1,2026-12-22T14:03:51+01:00,void,1,", "5 fields where 6 are needed"},
        {"1,2026-12-22T14:03:51+01:00,void,1,\"a,", "its quoting is broken"},
    };
    for (const auto &c : cases) {
        // A bad line does not fail the parse; it is put in bad and the call returns true. f is
        // used again for each case, so a size of 1 also needs bad emptied every time.
        ASSERT_TRUE(journal::parse_tickets(header + c.line + "\n", f, &why)) << why;
        ASSERT_EQ(f.bad.size(), 1u) << c.line;
        EXPECT_EQ(f.bad[0].first, 2u);
        EXPECT_EQ(f.bad[0].second, c.why);
    }
}

TEST(TicketsLog, AppendsFromManyProcessesEachWholeWithItsOwnSerial) {
    TempDir d;
    constexpr int processes = 8, each = 50;
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; p++) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::string why;
            // Opened after the fork, so the children share no open file description, just as
            // separate programs would not.
            const int fd = journal::open_tickets(d.path, &why);
            for (int i = 0; i < each; i++) {
                // Tickets do not overlap between processes: the first writes 1 to 50, the last 351
                // to 400. A detail of 200 equal letters, one letter per process, makes mixed
                // writes show.
                auto e = event("void", p * each + i + 1, std::string(200, char('a' + p)));
                // _exit, because returning from the test body would run the destructor of d and
                // remove the folder while the other children still write to it.
                if (!journal::append_ticket_event(fd, e, &why)) _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        // Every child must have ended before the log is read, or the count of 400 could come up
        // short.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    journal::TicketsFile f;
    std::string why;
    ASSERT_TRUE(journal::read_tickets(d.path, f, &why)) << why;
    EXPECT_TRUE(f.bad.empty());
    ASSERT_EQ(f.events.size(), size_t(processes * each));
    // Indexed by ticket number from 1, so slot 0 stays unused.
    std::vector<bool> seen(processes * each + 1);
    for (size_t i = 0; i < f.events.size(); i++) {
        // Serials must follow the order of the lines, with no gap or repeat, whichever process
        // wrote them.
        EXPECT_EQ(f.events[i].serial, long(i + 1));
        const auto &e = f.events[i];
        // Finds the writer from the ticket: 120 gives 119 / 50 = 2, so the letter is 'c'.
        EXPECT_EQ(e.detail, std::string(200, char('a' + (e.ticket - 1) / each)));
        seen[size_t(e.ticket)] = true;
    }
    // 400 events with 400 different tickets seen means none was lost or written twice.
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), processes * each);
}

TEST(TicketsLog, ThePrintsOwed) {
    using journal::PendingPrint;
    const std::string t = "2026-12-22T14:03:51+01:00";
    // Builds a log in memory from rows of event, ticket and an optional detail, numbering them
    // from 1.
    auto log = [&](std::vector<std::vector<std::string>> lines) {
        journal::TicketsFile f;
        long serial = 0;
        for (auto &l : lines) {
            journal::TicketEvent e = event(l[0], std::stol(l[1]), l.size() > 2 ? l[2] : "");
            e.serial = ++serial;
            e.time = t;
            f.events.push_back(e);
        }
        return f;
    };
    // Flattens the prints into one string, so a case checks their order, kind, mark and reason
    // together.
    auto owed = [](const journal::TicketsFile &f, std::vector<long> tickets) {
        std::string out;
        for (const PendingPrint &p : journal::pending_prints(f, tickets))
            out += std::to_string(p.ticket) + ":" + p.kind + (p.again ? "+again" : "") +
                   (p.reason.empty() ? "" : "(" + p.reason + ")") + " ";
        return out;
    };
    // In the second case ticket 2 has a sending with no outcome, so its original is owed marked
    // again, while ticket 3 has no line and is owed unmarked. A reprint is marked even if never
    // sent. The tickets list decides which originals are owed; the reprint of ticket 5 is owed
    // without being in it.
    const struct {
        std::vector<std::vector<std::string>> lines;
        std::vector<long> tickets;
        std::string owed;
    } cases[] = {
        {{}, {1, 2, 3}, "1:original 2:original 3:original "},
        {{{"sending", "1", "original"}, {"printed", "1", "original"}, {"sending", "2", "original"}},
         {1, 2, 3},
         "2:original+again 3:original "},
        {{{"sending", "1", "original"}, {"printed", "1", "original"}, {"reprint", "1"}, {"void", "1", "bad"},
          {"reprint", "1"}, {"sending", "1", "reprint"}, {"printed", "1", "reprint"}},
         {1},
         "1:void(bad) 1:reprint+again "},
        {{{"void", "2", "wrong"}, {"sending", "2", "void"}}, {2}, "2:original 2:void+again(wrong) "},
        {{{"void", "2", "wrong"}, {"sending", "2", "void"}, {"printed", "2", "void"}, {"reprint", "5"}},
         {2},
         "2:original 5:reprint+again "},
        // A handover that certainly printed nothing leaves the next paper
        // the first; one uncertain among them marks it.
        {{{"sending", "1", "original"}, {"unsent", "1", "original"}, {"sending", "1", "original"},
          {"unsent", "1", "original"}},
         {1},
         "1:original "},
        {{{"sending", "1", "original"}, {"sending", "1", "original"}, {"unsent", "1", "original"}},
         {1},
         "1:original+again "},
        {{{"void", "1", "x"}, {"sending", "1", "void"}, {"unsent", "1", "void"}}, {1}, "1:original 1:void(x) "},
        // From a ticket on: what came before is settled, the originals
        // before it are not owed, and those from it go unmarked.
        {{{"sending", "1", "original"}, {"void", "1", "x"}, {"sending", "3", "original"}, {"from", "3", "lost"}},
         {1, 2, 3, 4},
         "3:original 4:original "},
        {{{"from", "2", "lost"}, {"reprint", "1"}}, {1, 2}, "2:original 1:reprint+again "},
    };
    for (const auto &c : cases) EXPECT_EQ(owed(log(c.lines), c.tickets), c.owed);
    // The third case, picked by position: a row put in before it would change what is checked
    // here. Two reprints asked and one printed leave the single reprint that case owes.
    const auto state = journal::ticket_state(log(cases[2].lines), 1);
    EXPECT_TRUE(state.printed);
    EXPECT_EQ(state.reprints_asked, 2);
    EXPECT_EQ(state.reprints_printed, 1);
    EXPECT_EQ(state.voids_asked, 1);
    EXPECT_EQ(state.void_reason, "bad");
}

} // namespace
