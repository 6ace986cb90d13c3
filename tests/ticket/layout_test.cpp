// The ticket's lines from a table of lots, on each paper's width; its
// ESC/POS bytes read back and its PDF's text.
#include "tests/ticket/support.h"
#include "ticket/escpos.h"
#include "ticket/layout.h"
#ifdef KESTAVO_CAIRO
#include "ticket/pdf.h"
#endif

#include <gtest/gtest.h>

namespace {

using tickettest::collapsed;
using tickettest::lot;

// Checks a ticket's content at three stages: the lines ticket::layout makes, the ESC/POS bytes
// encoded from them and the PDF drawn from them. Most tests build a site and a lot, lay them out
// for a paper's column count, then compare the text with its blanks collapsed, so that padding
// does not matter there; line widths are checked apart, on the raw lines. The later stages are
// read back, by read_escpos or by pdftotext, and compared with the very lines that went in.
// Changing a label or the order of lines in the layout therefore breaks several tests at once.
site::Site site() {
    site::Site s;
    s.agency = "Hartley Sale Barn";
    s.location = "Hartley, Iowa";
    s.site = "HSB";
    s.scale = "R2";
    return s;
}

// Every line gets its newline, the last one too, so a test can look for "\n" + line + "\n" and
// match a whole line rather than a part of one.
std::string text_of(const std::vector<ticket::Line> &lines) {
    std::string out;
    for (const auto &l : lines) out += l.text + "\n";
    return out;
}

struct LotCase {
    const char *what;
    journal::LotRecord record;
    std::string sources, weigher, zero;
    std::vector<std::string> shows; // lines, blanks collapsed
};

// The figures are worked by hand, not taken from the code under test. With calves: 5000 + 4800 -
// 300 = 9500 lb before shrinkage; 2.5% of that is 237.5, shown as 238, which leaves 9262. The
// widest lot: 50000 + 49999 = 99999, 0.1% is 100 rounded, which leaves 99899.
std::vector<LotCase> lot_cases() {
    auto many = lot({800, 810, 820, 830, 840, 850, 860, 870, 880, 890, 900, 910});
    auto widest = lot({50000, 49999}, 0, 0, 0.1, true);
    // Set by hand, as assigning the head does not work out the average again: 99899 / 9999 = 9.99,
    // cut to 9 whole pounds, just as 1234 / 5 = 246.8 shows as 246 in the first case.
    widest.head = 9999;
    widest.average = 9;
    return {
        {"one draft",
         lot({1234}),
         "K",
         "JS",
         "2026-12-22T13:55:02+01:00",
         {"R2-000123", "Draft 1 1234 lb KEYED", "Weight before shrinkage 1234 lb", "Shrinkage not taken",
          "Weight 1234 lb", "Average per head 246 lb", "Weigher JS", "Last zero check 2026-12-22 13:55:02 +01:00",
          "Weighed 2026-12-22 14:03:51 +01:00", "Run / lot 1 / 1", "Head 5"}},
        {"many drafts, keyed and from the indicator",
         many,
         "IKIKIKIKIKII",
         "",
         "",
         {"Draft 1 800 lb IND", "Draft 2 810 lb KEYED", "Draft 12 910 lb IND", "Weigher -", "Last zero check none"}},
        {"calves and shrinkage taken",
         lot({5000, 4800}, 2, 300, 2.5, true),
         "II",
         "",
         "",
         {"Head 8", "Calves 2 -300 lb", "Weight before shrinkage 9500 lb", "Shrinkage 2.5% -238 lb",
          "Weight 9262 lb"}},
        {"shrinkage entered, not taken",
         lot({5000}, 0, 0, 3, false),
         "",
         "",
         "",
         {"Shrinkage not taken", "Weight 5000 lb"}},
        {"the widest figures",
         widest,
         "IK",
         "Jo-Anne Van der Westhuizen-Smith (weigher no. 4471)",
         "",
         {"Draft 1 50000 lb IND", "Draft 2 49999 lb KEYED", "Head 9999", "Weight before shrinkage 99999 lb",
          "Shrinkage 0.1% -100 lb", "Weight 99899 lb"}},
    };
}

TEST(Layout, EveryLotOnEveryPaper) {
    for (site::Paper paper : {site::Paper::mm80, site::Paper::a4, site::Paper::letter}) {
        const int columns = ticket::columns_for(paper);
        for (const LotCase &c : lot_cases()) {
            SCOPED_TRACE(std::string(c.what) + " on " + site::paper_name(paper));
            ticket::Lot l{123, c.record, c.weigher, c.sources, c.zero};
            // The empty Print stands for an ordinary first print, so no REPRINT may appear below;
            // 1 and 2 are the copy and the number of copies, which end up in "COPY 1 OF 2".
            const auto lines = ticket::layout(site(), l, {}, 1, 2, columns);
            // Lines come padded to the full width. A big line has half as many characters because
            // each one takes two columns.
            for (const auto &line : lines)
                EXPECT_EQ(ticket::width(line.text), size_t(line.big ? columns / 2 : columns)) << line.text;
            const std::string text = collapsed(text_of(lines));
            // The newlines on both sides make it a whole-line match: "Weight 1234 lb" is not
            // satisfied by "Weight before shrinkage 1234 lb".
            for (const std::string &want : c.shows) EXPECT_NE(text.find("\n" + want + "\n"), std::string::npos) << want << "\n" << text;
            for (const char *label : {"Buyer ___", "Seller or consignor ___", "Kind of livestock ___"})
                EXPECT_NE(text.find(label), std::string::npos) << label;
            EXPECT_TRUE(text.starts_with("Hartley Sale Barn\nHartley, Iowa\n")) << text;
            EXPECT_TRUE(text.ends_with("\nCOPY 1 OF 2\n")) << text;
            EXPECT_EQ(text.find("REPRINT"), std::string::npos);
            // The weights stand in one column: every figure in lb ends at the same place.
            size_t at = std::string::npos;
            for (const auto &line : lines) {
                // The blank after "lb" is there even when nothing follows the figure, since lines
                // are padded. Positions are taken from the raw line, as collapsing the blanks
                // would lose the column.
                const size_t lb = line.text.find(" lb ");
                // The weigher's name is free text and could hold " lb " itself, so that line is
                // left out.
                if (lb == std::string::npos || line.text.starts_with("Weigher")) continue;
                if (at == std::string::npos) at = lb;
                EXPECT_EQ(lb, at) << line.text;
            }
        }
    }
}

TEST(Layout, TheLotsTagsMarkedAndACountOtherThanTheHead) {
    // The kind comes from eid::kind_of, so the words printed beside a number also depend on how
    // that function sorts it; only `twice` is set by the test.
    auto tag = [](const std::string &number, bool twice = false) {
        return eid::LotTag{{number, eid::kind_of(number)}, 1, "", "", twice};
    };
    for (site::Paper paper : {site::Paper::mm80, site::Paper::letter}) {
        const int columns = ticket::columns_for(paper);
        ticket::Lot l{123, lot({1234}), "", "K", ""}; // 5 head
        // A lot not marked as tagged says nothing of tags, not even that none were read.
        const std::string untagged = collapsed(text_of(ticket::layout(site(), l, {}, 1, 1, columns)));
        EXPECT_EQ(untagged.find("TAGS"), std::string::npos);
        EXPECT_EQ(untagged.find("EID"), std::string::npos);

        l.tagged = true;
        // Three tags against 5 head: the difference is printed right under the head count. The
        // three numbers cover an official tag, one read twice and not official, and a test tag.
        l.tags = {tag("840003123456789"), tag("982000001088420", true), tag("999000000000001")};
        const auto lines = ticket::layout(site(), l, {}, 1, 1, columns);
        for (const auto &line : lines)
            EXPECT_EQ(ticket::width(line.text), size_t(line.big ? columns / 2 : columns)) << line.text;
        // A tag's 15 digits print as the first three, a blank and the other twelve:
        // 840003123456789 becomes "840 003123456789".
        const std::string text = collapsed(text_of(lines));
        for (const char *want : {"\nHead 5\nTAGS 3 OF 5 HEAD\n", "\nEID tags read 3\n", "\n840 003123456789 official\n",
                                 "\n982 000001088420 TWICE TODAY NOT OFFICIAL\n", "\n999 000000000001 TEST TAG\n"})
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

        // Two more tags make five, the same as the head, so the "TAGS n OF n HEAD" line must go
        // while the count of tags read stays.
        for (int i = 0; i < 2; i++) l.tags.push_back(tag("84000000000000" + std::to_string(i)));
        const std::string as_many = collapsed(text_of(ticket::layout(site(), l, {}, 1, 1, columns)));
        EXPECT_EQ(as_many.find("TAGS"), std::string::npos);
        EXPECT_NE(as_many.find("\nEID tags read 5\n"), std::string::npos);
    }
}

TEST(Layout, ReprintsVoidSlipsAndLongTexts) {
    site::Site s = site();
    s.agency = "Hartley Sale Barn & Livestock Exchange of Northwest Iowa LLC"; // 60 bytes: wraps on 80 mm
    ticket::Lot l{7, lot({1000}), "", "K", ""};
    ticket::Print again;
    again.marked = true;
    std::string text = collapsed(text_of(ticket::layout(s, l, again, 2, 3, 48)));
    // The name breaks between words: "Hartley Sale Barn & Livestock Exchange of" is 41 characters,
    // and " Northwest" would make 51, more than the 48 columns. The REPRINT mark comes before even
    // the agency's name.
    EXPECT_TRUE(text.starts_with("*** REPRINT ***\nHartley Sale Barn & Livestock Exchange of\nNorthwest Iowa LLC\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\nCOPY 2 OF 3\n*** REPRINT ***\n")) << text;

    // `marked` is left alone here: a void slip is its own kind of paper. It names the ticket it
    // voids, when and why, and has no Buyer line, since it is not to be filled in as a ticket.
    ticket::Print v;
    v.kind = ticket::Print::void_slip;
    v.reason = "wrong pen: the heifers of lot 6 were weighed as lot 7, see the second ticket of the day";
    v.voided_at = "2026-12-22T15:00:00+01:00";
    const auto lines = ticket::layout(s, l, v, 1, 1, 48);
    text = collapsed(text_of(lines));
    for (const char *want : {"\nVOID\nR2-000007\n", "\nTicket R2-000007\n", "\nVoided 2026-12-22 15:00:00 +01:00\n",
                             "\nReason:\nwrong pen: the heifers of lot 6 were weighed\nas lot 7, see the second ticket of the day\n",
                             "\nCOPY 1 OF 1\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("Buyer"), std::string::npos);
    for (const auto &line : lines) EXPECT_EQ(ticket::width(line.text), size_t(line.big ? 24 : 48));
}

// No paper of a voided number passes for a ticket: its reprint says VOID
// and why as loudly as REPRINT, at its top and its end.
TEST(Layout, AVoidedTicketsReprintSaysVoid) {
    ticket::Lot l{7, lot({1000}), "", "K", ""};
    ticket::Print p;
    // `voided` with `void_reason` describes the ticket being reprinted, whereas `reason` and
    // `voided_at` in the test above belong to the void slip itself.
    p.kind = ticket::Print::reprint;
    p.marked = true;
    p.voided = true;
    p.void_reason = "weighed twice";
    const auto lines = ticket::layout(site(), l, p, 1, 1, 48);
    const std::string text = collapsed(text_of(lines));
    EXPECT_TRUE(text.starts_with("*** REPRINT ***\n*** VOID ***\nReason: weighed twice\n")) << text;
    EXPECT_TRUE(text.ends_with("\n*** REPRINT ***\n*** VOID ***\nReason: weighed twice\n")) << text;
    for (const auto &line : lines)
        if (line.text.find("VOID") != std::string::npos) {
            // Checked on every line that says VOID, so the mark at the end is held to the same
            // weight as the one at the top.
            EXPECT_TRUE(line.bold);
        }
}

// The ticket id is never broken over two lines, however long the scale's id
// and the number; every ticket has a line for the weigher to sign.
TEST(Layout, TheIdWholeAndALineToSign) {
    site::Site s = site();
    s.scale = "NORTH-YARD-SCALE"; // 16, the most the site file takes
    // With the 16-character scale the ids are 23, 24 and 26 characters long. On 48 columns a big
    // line holds 24, so the first just fits, the second fills it and the third cannot be printed
    // big; on 80 columns a big line holds 40 and takes them all.
    for (long number : {1L, 1234567L, 999999999L})
        for (int columns : {48, 80}) {
            const std::string id = site::ticket_id(s, number);
            ticket::Lot l{number, lot({1000}), "JS", "K", ""};
            const auto lines = ticket::layout(s, l, {}, 1, 1, columns);
            bool whole = false;
            for (const auto &line : lines) {
                EXPECT_EQ(ticket::width(line.text), size_t(line.big ? columns / 2 : columns));
                // The id must be the whole of some line. Finding it inside a longer line, or in
                // two halves, does not count.
                whole = whole || collapsed(line.text) == id;
            }
            EXPECT_TRUE(whole) << id << " on " << columns;
            const std::string text = collapsed(text_of(lines));
            EXPECT_NE(text.find("\nWeigher's signature ____"), std::string::npos) << text;
        }
}

TEST(Escpos, TheBytesReadBack) {
    site::Site s = site();
    // Each of these characters exists in code page 858, so the text must come back unchanged,
    // although it is two or three bytes a character in UTF-8 and one on the printer.
    s.location = "Zürich, Émile's yard ½ € ±";
    ticket::Lot l{123, lot({1234, 567}), "", "IK", ""};
    std::vector<std::vector<ticket::Line>> copies = {ticket::layout(s, l, {}, 1, 2, 48),
                                                     ticket::layout(s, l, {}, 2, 2, 48)};
    const auto r = tickettest::read_escpos(ticket::escpos::encode(copies));
    ASSERT_EQ(r.error, "");
    // One initialisation serves the whole print, while each copy ends in its own cut; nothing may
    // follow the last cut.
    EXPECT_EQ(r.inits, 1);
    EXPECT_EQ(r.code_page, 19);
    ASSERT_EQ(r.cuts.size(), 2u);
    EXPECT_TRUE(r.open.empty());
    for (size_t c = 0; c < 2; c++) {
        // Sizes are compared first, as the loop below indexes the printed lines by the layout's
        // count.
        ASSERT_EQ(r.cuts[c].size(), copies[c].size());
        for (size_t i = 0; i < copies[c].size(); i++) {
            const std::string &want = copies[c][i].text;
            EXPECT_EQ(r.cuts[c][i].text, want);
            EXPECT_EQ(r.cuts[c][i].bold, copies[c][i].bold) << want;
            EXPECT_EQ(r.cuts[c][i].big, copies[c][i].big) << want;
        }
    }
    EXPECT_EQ(collapsed(r.cuts[0][1].text), "Zürich, Émile's yard ½ € ±");
    // The euro sign is the single byte D5. The last two bytes begin another euro sign that is cut
    // short, and become one '?', not two. The literal is split before "b" because b is a hex digit
    // and would be read as part of the escape.
    EXPECT_EQ(ticket::escpos::to_cp858("a€b\xe2\x82"), "a\xd5" "b?");
    EXPECT_EQ(ticket::escpos::to_cp858("日本"), "??");
    // A letter code page 858 has not goes as its plain letter where there
    // is one; what has none as '?'.
    const struct {
        const char *utf8, *cp858;
    } letters[] = {
        {"Łódź", "L\xa2" "dz"},
        {"Ğğ İı Şş Ţţ Șș Ćč Ňň Řř Žž Őű", "Gg Ii Ss Tt Ss Cc Nn Rr Zz Ou"},
        {"Grüße – „Ńowak“", "Gr\x81\xe1" "e - \"Nowak\""},
        {"Ωμέγα Жук", "????? ???"},
    };
    // A letter without a plain form gives one '?' however many bytes it has: the five Greek
    // letters give five.
    for (const auto &c : letters) EXPECT_EQ(ticket::escpos::to_cp858(c.utf8), c.cp858) << c.utf8;
}

#ifdef KESTAVO_CAIRO
// Drops lines holding only blanks or form feeds, which pdftotext puts at the end of a page. A last
// line without a newline is kept and given one, so both sides of a comparison end alike.
std::string no_blank_lines(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find_first_not_of(" \f") != std::string::npos) out += line + "\n";
        at = end + 1;
    }
    return out;
}

TEST(Pdf, EveryCopyAPageAndItsText) {
    tickettest::TempDir d;
    site::Site s = site();
    s.location = "Zürich ½ € ±";
    ticket::Lot l{42, lot({1234, 567}, 1, 120, 2, true), "JS", "IK", ""};
    for (site::Paper paper : {site::Paper::mm80, site::Paper::a4, site::Paper::letter}) {
        SCOPED_TRACE(site::paper_name(paper));
        const int columns = ticket::columns_for(paper);
        std::vector<std::vector<ticket::Line>> copies = {ticket::layout(s, l, {}, 1, 2, columns),
                                                         ticket::layout(s, l, {}, 2, 2, columns)};
        std::string pdf, why;
        ASSERT_TRUE(ticket::pdf::render(copies, paper, pdf, &why)) << why;
        tickettest::write_file(d.path + "/t.pdf", pdf);
        // pdftotext counts pages from 1 and is asked for one at a time, so each page is compared
        // with its own copy and a copy spilling onto the next page would be noticed.
        for (int page = 1; page <= 2; page++) {
            const std::string text = tickettest::read_file(d.path + "/t.txt");
            const std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                    " " + d.path + "/t.pdf " + d.path + "/t.txt";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            const std::string got = collapsed(tickettest::read_file(d.path + "/t.txt"));
            // pdftotext shows the space a big line takes as a blank line
            // more: blank lines are not compared.
            EXPECT_EQ(no_blank_lines(got), no_blank_lines(collapsed(text_of(copies[size_t(page - 1)])))) << got;
        }
        ASSERT_EQ(std::system(("pdffonts " + d.path + "/t.pdf > " + d.path + "/fonts").c_str()), 0);
        const std::string fonts = tickettest::read_file(d.path + "/fonts");
        // The blank after the name matters: without it "DejaVuSansMono-Bold" would match as well,
        // and a missing regular font would go unseen.
        EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("DejaVuSansMono-Bold "), std::string::npos) << fonts;
    }
}

// A lot longer than a page of A4 or letter flows onto further pages, each
// headed with the ticket and its page; the totals, the weigher and the copy
// line together on the last.
TEST(Pdf, ALongLotFlowsOntoPages) {
    tickettest::TempDir d;
    std::vector<double> drafts;
    // Drafts of 1001 to 1070 lb, each different so that a lost or repeated one can be told. They
    // add up to 70000 + 70 * 71 / 2 = 72485, the weight looked for on the last page.
    for (int i = 1; i <= 70; i++) drafts.push_back(1000 + i);
    ticket::Lot l{42, lot(drafts), "JS", std::string(70, 'I'), ""};
    for (site::Paper paper : {site::Paper::a4, site::Paper::letter}) {
        SCOPED_TRACE(site::paper_name(paper));
        const int columns = ticket::columns_for(paper);
        // The layout itself knows nothing of pages: ticket::pages splits its lines by the rows the
        // paper holds and adds the heading, and the renderer then draws each group as a page.
        const auto pages = ticket::pages(ticket::layout(site(), l, {}, 1, 1, columns), "R2-000042",
                                         ticket::pdf::rows_on(paper), columns);
        ASSERT_EQ(pages.size(), 2u);
        std::string pdf, why;
        ASSERT_TRUE(ticket::pdf::render(pages, paper, pdf, &why)) << why;
        tickettest::write_file(d.path + "/t.pdf", pdf);
        std::string text[2];
        for (int page = 1; page <= 2; page++) {
            const std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                    " " + d.path + "/t.pdf " + d.path + "/t.txt";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            text[page - 1] = collapsed(tickettest::read_file(d.path + "/t.txt"));
            EXPECT_TRUE(text[page - 1].starts_with("R2-000042 page " + std::to_string(page) + " of 2\n"))
                << text[page - 1];
        }
        for (int i = 1; i <= 70; i++) {
            const std::string draft = "Draft " + std::to_string(i) + " " + std::to_string(1000 + i) + " lb IND";
            // The pages are joined because where the break falls is not fixed here, only that no
            // draft is lost at it. The blank after the number keeps "Draft 1" from matching "Draft
            // 11".
            EXPECT_NE((text[0] + text[1]).find(draft), std::string::npos) << draft;
        }
        // Each must be missing from page 1 as well as present on page 2, so a total printed on
        // both pages fails too.
        for (const char *last : {"Weight 72485 lb", "Weigher JS", "Weigher's signature", "COPY 1 OF 1"}) {
            EXPECT_EQ(text[0].find(last), std::string::npos) << last;
            EXPECT_NE(text[1].find(last), std::string::npos) << last;
        }
    }
    // A lot that fits is one page, with no heading.
    const auto one = ticket::pages(ticket::layout(site(), l, {}, 1, 1, 80), "R2-000042", 1000, 80);
    ASSERT_EQ(one.size(), 1u);
    // Equal to the layout line for line: when 1000 rows are more than enough, nothing is added or
    // moved.
    EXPECT_EQ(one[0], ticket::layout(site(), l, {}, 1, 1, 80));
}

// A drawing that fails marks the context, not the surface: such a PDF is no
// ticket (it would be a blank page).
TEST(Pdf, ADrawingThatFailsIsNoTicket) {
    // \xe9 is an é in Latin-1; alone at the end of the text it is not valid UTF-8, so cairo
    // refuses to draw it.
    const std::vector<std::vector<ticket::Line>> copies = {{{"Weigher Jos\xe9", false, false}}};
    std::string pdf, why;
    EXPECT_FALSE(ticket::pdf::render(copies, site::Paper::mm80, pdf, &why));
    // The exact text shows that the failure reported is the drawing's own and not some later error
    // in writing the PDF.
    EXPECT_EQ(why, "cairo: input string not valid UTF-8");
}
#endif

} // namespace
