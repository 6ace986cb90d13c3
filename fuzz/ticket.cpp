// ticket.cpp - fuzz_ticket: the tickets of whatever a lots.csv holds (the
// input is the file), as kestavo-ticket lays them out from a hand-edited or
// foreign journal: each record as an original, a reprint and a void slip,
// on 80 mm paper and on A4, in pages, and as ESC/POS bytes.
//
// Checked: every line exactly as wide as its paper (a big line half as
// wide), in well-formed UTF-8; a page never over its rows; code page 858
// bytes for every line, one byte a character.
#include "cli/text.h"
#include "fuzz/check.h"
#include "journal/lots.h"
#include "ticket/escpos.h"
#include "ticket/layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check_lines(const std::vector<ticket::Line> &lines, int columns, const std::string &text) {
    for (const ticket::Line &l : lines) {
        size_t i = 0;
        for (uint32_t cp = 0; i < l.text.size() && cli::next_code_point(l.text, i, cp);) {
        }
        if (i != l.text.size()) fuzz::broken_on("a ticket's line that is not UTF-8", l.text);
        if (ticket::width(l.text) != size_t(l.big ? columns / 2 : columns))
            fuzz::broken_on(("a ticket's line not " + std::to_string(columns) + " columns wide").c_str(), l.text + "\n" + text);
        if (ticket::escpos::to_cp858(l.text).size() != ticket::width(l.text))
            fuzz::broken_on("a ticket's line not one byte a character in code page 858", l.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::LotsFile f;
    std::string why;
    if (!journal::parse_lots(text, f, &why)) return 0;
    site::Site site;
    site.agency = "Hartley Livestock Auction #2";
    site.location = "Wagga Wagga";
    site.site = "R2";
    site.scale = "R2-east";
    for (size_t i = 0; i < f.records.size() && i < 4; i++) {
        ticket::Lot lot;
        lot.number = journal::ticket_number(f, i);
        lot.record = f.records[i];
        lot.weigher = cli::printable(lot.record.weigher);
        lot.draft_sources = lot.record.draft_sources;
        lot.zero_check = i ? f.records[i - 1].time : "";
        lot.record_id = i % 2 ? "3F9A-C01B" : "";
        lot.events = long(i);
        ticket::Print print;
        for (int kind = 0; kind < 3; kind++) {
            print.kind = ticket::Print::Kind(kind);
            print.marked = kind > 0;
            print.voided = kind == 1;
            print.void_reason = print.reason = cli::printable(lot.record.weigher + " weighed twice");
            print.voided_at = lot.record.time;
            for (site::Paper paper : {site::Paper::mm80, site::Paper::a4}) {
                const int columns = ticket::columns_for(paper);
                const std::vector<ticket::Line> copy = ticket::layout(site, lot, print, 1, 2, columns);
                check_lines(copy, columns, text);
                const std::string id = site::ticket_id(site, lot.number);
                for (const std::vector<ticket::Line> &page : ticket::pages(copy, id, 20, columns)) {
                    size_t rows = 0;
                    for (const ticket::Line &l : page) rows += l.big ? 2 : 1;
                    if (rows > 20) fuzz::broken_on("a page over its rows", text);
                    check_lines(page, columns, text);
                }
                ticket::escpos::encode({copy});
            }
        }
    }
    return 0;
}
