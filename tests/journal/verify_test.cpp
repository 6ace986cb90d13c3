// kestavo-verify on a journal changed after the fact, and a ticket found
// by the record id it prints.
#include "changes.h"
#include "session.h"

#include "journal/tickets.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using session::TempDir;
using testshell::quote;
using testshell::shell;

std::string verify(const fs::path &dir, const std::string &args, int *status) {
    return shell(std::string(KESTAVO_VERIFY) + " " + quote(dir.string()) + " " + args + " 2>&1", status);
}

// The record id's hash part of lots.csv's `line`: the first 8 hex digits
// of its hash, in two groups.
std::string id_of(const fs::path &dir, size_t line) {
    const std::string l = changes::lines_of(testshell::read_file((dir / "lots.csv").string())).at(line - 1);
    std::string h = l.substr(l.rfind(',') + 1, 8);
    for (char &c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
    return h.substr(0, 4) + "-" + h.substr(4);
}

TEST(Verify, EveryChangeAfterTheFactIsNamedWithItsLine) {
    TempDir made, other;
    std::string older;
    changes::make(made.path, &older, other.path);
    int status = -1;
    const std::string fine = verify(made.path, "", &status);
    EXPECT_EQ(status, 0) << fine;
    EXPECT_NE(fine.find("lots.csv: holds (4 records)\n"), std::string::npos) << fine;
    EXPECT_NE(fine.find("events.log: holds (3 records)\n"), std::string::npos) << fine;
    for (const changes::Change &c : changes::table()) {
        SCOPED_TRACE(c.name);
        TempDir d;
        fs::copy(made.path, d.path, fs::copy_options::recursive);
        c.apply(d.path, older, other.path);
        const std::string said = verify(d.path, "", &status);
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("lots.csv: changed"), std::string::npos) << said;
        if (c.line) {
            EXPECT_NE(said.find("  line " + std::to_string(c.line) + " (ticket " + std::to_string(c.ticket) + "): "),
                      std::string::npos)
                << said;
        } else {
            EXPECT_NE(said.find("removed"), std::string::npos) << said;
        }
    }
    fs::remove(made.path / "journal.id");
    const std::string no_id = verify(made.path, "", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(no_id.find("journal.id is missing"), std::string::npos) << no_id;
    EXPECT_EQ(verify(made.path / "none", "", &status).find("kestavo-verify: cannot read "), 0u);
    EXPECT_EQ(status, 2);
}

TEST(Verify, ATicketIsFoundByItsRecordIdAndNotByOneCharacterOff) {
    TempDir d, other;
    std::string older;
    changes::make(d.path, &older, other.path);
    std::string why;
    const int fd = journal::open_tickets(d.path.string(), &why);
    ASSERT_GE(fd, 0) << why;
    journal::TicketEvent printed{0, "", "printed", 2, "original", ""}, voided{0, "", "void", 2, "weighed twice", ""};
    ASSERT_TRUE(journal::append_ticket_event(fd, printed, &why)) << why;
    ASSERT_TRUE(journal::append_ticket_event(fd, voided, &why)) << why;
    ::close(fd);

    const std::string id = id_of(d.path, 3); // ticket 2
    int status = -1;
    for (const std::string &typed : {"R2-000002 " + id, "R2-000002-" + id, "2 " + id, std::string("2")}) {
        SCOPED_TRACE(typed);
        const std::string said = verify(d.path, "--ticket " + quote(typed), &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find("ticket 2, lots.csv line 3\n"), std::string::npos) << said;
        EXPECT_NE(said.find("its id " + id), std::string::npos) << said;
        EXPECT_NE(said.find("weight 600"), std::string::npos) << said;
        EXPECT_NE(said.find("Events 1\n"), std::string::npos) << said; // weighed after the first start only
        EXPECT_NE(said.find(" printed original\n"), std::string::npos) << said;
        EXPECT_NE(said.find(" void asked: weighed twice\n"), std::string::npos) << said;
    }
    std::string off = id;
    off[8] = off[8] == '0' ? '1' : '0';
    for (const std::string &typed : {"R2-000002 " + off, "R2-000003 " + id, std::string("R2-000099")}) {
        SCOPED_TRACE(typed);
        const std::string said = verify(d.path, "--ticket " + quote(typed), &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(said, "no such record: " + typed + "\n");
    }
    verify(d.path, "--ticket R2-0000x2", &status);
    EXPECT_EQ(status, 2);
}

} // namespace

namespace {

// kestavo-report says per file whether the chain holds, and names a break.
TEST(Verify, TheReportSaysWhetherEachChainHolds) {
    TempDir made, other;
    std::string older;
    changes::make(made.path, &older, other.path);
    int status = -1;
    const std::string report = std::string(KESTAVO_REPORT) + " " + quote(made.path.string()) + " 2>&1";
    std::string out = shell(report, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(out.ends_with("\nChains: lots.csv holds, events.log holds\n")) << out;
    changes::table()[0].apply(made.path, older, other.path); // a digit of a weight
    out = shell(report, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("lots.csv line 3 (ticket 2): its hash"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\nChains: lots.csv changed, events.log holds\n")) << out;
}

} // namespace

namespace {

// kestavo-ticket on the same table: the ticket of the line changed (or of
// a record no longer there) is never printed, and nothing is; but for a
// line copied, whose ticket's own record stands before the copy and holds,
// and prints (the copy never does).
TEST(Verify, KestavoTicketPrintsNothingOfAChangedRecord) {
    TempDir made, other;
    std::string older;
    changes::make(made.path, &older, other.path);
    for (const changes::Change &c : changes::table()) {
        SCOPED_TRACE(c.name);
        TempDir d;
        fs::create_directories(d.path);
        fs::copy(made.path, d.path / "journal", fs::copy_options::recursive);
        c.apply(d.path / "journal", older, other.path);
        {
            // Its tickets.log begun, as the first follower of a new journal
            // begins it: a journal with lots and none is refused.
            std::string why, id;
            const int fd = journal::open_tickets((d.path / "journal").string(), &why, &id);
            journal::TicketEvent from;
            from.event = "from";
            from.ticket = 1;
            from.detail = "a new journal";
            ASSERT_TRUE(fd >= 0 && journal::append_ticket_event(fd, from, &why, id)) << why;
            ::close(fd);
        }
        std::ofstream(d.path / "site.conf") << "agency = Yard\nlocation = Here\nsite = HSB\nscale = R2\nunit = lb\n";
        fs::create_directories(d.path / "pdf");
        // The ticket its line names, else the last one (removed, or past an older copy).
        const long ticket = c.line ? c.ticket : 4;
        int status = -1;
        const std::string said = shell(std::string(KESTAVO_TICKET) + " " + quote((d.path / "journal").string()) +
                                           " --site " + quote((d.path / "site.conf").string()) + " --printer pdf:" +
                                           quote((d.path / "pdf").string()) + " --reprint " + std::to_string(ticket) +
                                           " 2>&1",
                                       &status);
        if (std::string(c.name) == "a line copied") {
            EXPECT_EQ(status, 0) << said;
            EXPECT_NE(said.find("R2-000002 reprint printed"), std::string::npos) << said;
            continue;
        }
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("no ticket R2-00000" + std::to_string(ticket)), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(d.path / "pdf"));
    }
}

} // namespace
