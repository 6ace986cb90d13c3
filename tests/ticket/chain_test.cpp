// kestavo-ticket on a chained journal: each ticket, reprint and void slip
// prints its record's id and the events before it; a record changed after
// it was written, and every one after it, is never printed.
#include "support.h"

#include "journal/chain.h"
#include "journal/tickets.h"
#include "tests/journal/chained.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace tickettest;

std::string text_of(const std::vector<ticket::Line> &lines) {
    std::string text;
    for (const auto &l : lines) text += l.text + "\n";
    return collapsed(text);
}

size_t printed(const std::string &dir) {
    journal::TicketsFile f;
    std::string why;
    journal::read_tickets(dir, f, &why);
    size_t n = 0;
    for (const auto &e : f.events) n += e.event == "printed";
    return n;
}

// The hash part of the record id of lots.csv's line `line`.
std::string id_on(const std::string &dir, size_t line) {
    std::string text = read_file(dir + "/lots.csv");
    size_t at = 0;
    for (size_t i = 1; i < line; i++) at = text.find('\n', at) + 1;
    const std::string l = text.substr(at, text.find('\n', at) - at);
    journal::Hash h;
    EXPECT_TRUE(journal::parse_hex(l.substr(l.rfind(',') + 1), h)) << l;
    return journal::short_id(h);
}

TEST(TicketChain, EveryPrintCarriesTheRecordIdAndAChangedRecordIsNeverPrinted) {
    TempDir d;
    const std::string dir = d.path + "/journal", device = d.path + "/lp0";
    std::filesystem::create_directory(dir);
    const std::string site = site_file(d.path, "80mm", 1);
    chained::write_lots(dir, {lot({1000}, 0, 0, 0, false, 1, 1), lot({2000}, 0, 0, 0, false, 1, 2)});
    begin_log(dir);
    FifoPrinter printer(device);
    const std::string args = dir + " --site " + site + " --printer escpos:" + device;
    std::string err;
    ASSERT_EQ(run(args + " --void 1 --reason 'weighed twice'", &err), 0) << err;
    ASSERT_EQ(printed(dir), 3u) << err; // the two originals, then the slip
    const Receipt r = read_escpos(printer.bytes());
    ASSERT_EQ(r.cuts.size(), 3u);
    EXPECT_NE(text_of(r.cuts[0]).find("\nRecord R2-000001 " + id_on(dir, 2) + "\nEvents 1\n"), std::string::npos)
        << text_of(r.cuts[0]);
    EXPECT_NE(text_of(r.cuts[1]).find("\nRecord R2-000002 " + id_on(dir, 3) + "\n"), std::string::npos);
    EXPECT_NE(text_of(r.cuts[2]).find("\nRecord R2-000001 " + id_on(dir, 2) + "\n"), std::string::npos)
        << text_of(r.cuts[2]); // the void slip

    // Ticket 1's weight changed after it was printed: its reprint, and any
    // ticket after it, never prints.
    std::string lots = read_file(dir + "/lots.csv");
    lots.replace(lots.find(",1000,"), 6, ",1500,");
    write_file(dir + "/lots.csv", lots);
    const size_t paper = printer.bytes().size();
    EXPECT_EQ(run(args + " --reprint 1", &err), 2);
    EXPECT_NE(err.find(dir + "/lots.csv line 2: its hash"), std::string::npos) << err;
    EXPECT_NE(err.find("no ticket R2-000001 in"), std::string::npos) << err;
    EXPECT_EQ(run(args + " --reprint 2", &err), 2) << err;
    EXPECT_EQ(printer.bytes().size(), paper);
    EXPECT_EQ(printed(dir), 3u);
}

} // namespace
