// report.cpp - lots.csv as a table.
#include "journal/report.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace journal {

namespace {

// Must equal the width of the weights column in row's format (%-16s): weight_lines fills its lines
// to this size, and a longer one would push the columns after it to the right.
constexpr size_t weights_width = 16;

// One row: the columns at their widths, right-aligned but for the weights.
std::string row(const std::string &time, const std::string &lot, const std::string &head, const std::string &calves,
                const std::string &calf_weight, const std::string &weights, const std::string &before,
                const std::string &shrunk, const std::string &weight, const std::string &average) {
    // The widths and the spaces between them come to 78 characters. A value wider than its column
    // moves the rest of the row right, and snprintf cuts the row at 159.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-8s %3s %4s %6s %7s %-16s %6s %6s %6s %7s", time.c_str(), lot.c_str(),
                  head.c_str(), calves.c_str(), calf_weight.c_str(), weights.c_str(), before.c_str(), shrunk.c_str(),
                  weight.c_str(), average.c_str());
    std::string s = buf;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
}

// The scale weights in lines of the column's width, broken after a +.
std::vector<std::string> weight_lines(const std::vector<double> &weights) {
    // Starts with one empty line, so report can take w[0] even for a lot without scale weights.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < weights.size(); i++) {
        // The + belongs to the weight before it and counts in the width: 50000+49999+ is 12
        // characters, a further 50000 would make 17, so it starts a second line.
        std::string w = number_text(weights[i]) + (i + 1 < weights.size() ? "+" : "");
        // The empty() test lets a weight wider than the column stand on its own line, with no
        // blank line before it.
        if (!lines.back().empty() && lines.back().size() + w.size() > weights_width) lines.emplace_back();
        lines.back() += w;
    }
    return lines;
}

std::string rate_text(double rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", rate);
    std::string s = buf;
    // 0.5 stays 0.5, while 1.0 becomes 1.
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

} // namespace

TicketNotes ticket_notes(const LotsFile &lots, const TicketsFile &f) {
    TicketNotes notes;
    for (size_t i = 0; i < lots.records.size(); i++) notes.numbers.push_back(ticket_number(lots, i));
    // Walked in step with f.events by one cursor, so it has to hold its events in the same order:
    // one out of order would stop the cursor there and leave the later ones unmatched.
    const std::vector<TicketEvent> marked = marked_originals(f);
    auto next_marked = marked.begin();
    for (const TicketEvent &e : f.events) {
        if (next_marked != marked.end() && next_marked->serial == e.serial) {
            // A copy is relabelled, so the event in `f` keeps its own name and detail.
            TicketEvent again = *next_marked++;
            again.event = "reprint";
            again.detail = "sent again after a print cut short";
            notes.asked.push_back(again);
            continue;
        }
        if (e.event != "void" && e.event != "reprint") continue;
        // A later void of the same ticket replaces the reason here; `asked` keeps both.
        if (e.event == "void") notes.voided[e.ticket] = e.detail;
        notes.asked.push_back(e);
    }
    return notes;
}

std::string report(const std::vector<LotRecord> &lots, const std::string &title, const std::string &date,
                   const TicketNotes *tickets) {
    std::string out = title + "\n";
    bool any = false;
    auto on_day = [&](const std::string &time) { return date.empty() || time.compare(0, 10, date) == 0; };
    // Whether lot `i` is voided.
    auto void_of = [&](size_t i) {
        // Without tickets, or for a lot past the end of `numbers`, the lot counts as not voided.
        return tickets && i < tickets->numbers.size() && tickets->voided.count(tickets->numbers[i]) > 0;
    };
    std::map<long, bool> shown; // the tickets of the lots in the report
    // No increment here: the inner loop moves `i` on, by at least one since lots[i] has the run
    // just read from it.
    for (size_t i = 0; i < lots.size();) {
        // A run: the lots that follow one another with its number.
        const int run = lots[i].run;
        std::vector<const LotRecord *> in_run;
        // Each shown lot's index in `lots`, needed because `numbers` follows `lots` and not the
        // day's selection.
        std::vector<size_t> at;
        for (; i < lots.size() && lots[i].run == run; i++)
            if (on_day(lots[i].time)) {
                in_run.push_back(&lots[i]);
                at.push_back(i);
                if (tickets && i < tickets->numbers.size()) shown[tickets->numbers[i]] = true;
            }
        if (in_run.empty()) continue;
        any = true;
        out += "\nRun " + std::to_string(run) + ", shrinkage rate " + rate_text(in_run[0]->shrinkage_rate) + "%\n\n";
        out += row("", "", "", "", "Calf", "", "Weight", "", "", "");
        out += row("Time", "Lot", "Head", "Calves", "weight", "Scale weights", "before", "Shrunk", "Weight", "Average");
        std::string day;
        // The average comes from these sums, not from the lots' averages: 10 head at 5000 and 30
        // head at 21000 give 26000 / 40 = 650, not 600.
        double head = 0, weight = 0;
        size_t counted = 0;
        std::vector<int> voided;
        for (size_t k = 0; k < in_run.size(); k++) {
            const LotRecord *r = in_run[k];
            // `day` starts empty, so the first lot prints its date; after that only a change does,
            // as in a run past midnight.
            if (r->time.compare(0, 10, day) != 0) {
                day = r->time.substr(0, 10);
                out += day + "\n";
            }
            const std::vector<std::string> w = weight_lines(r->scale_weights);
            // Characters 11 to 18 of the time are its HH:MM:SS; substr throws when the time is
            // shorter than 11.
            out += row(r->time.substr(11, 8), std::to_string(r->lot), number_text(r->head), number_text(r->calves),
                       number_text(r->calf_weight), w[0], number_text(r->weight_before_shrinkage),
                       r->shrinkage_taken ? "yes" : "no", std::to_string(r->weight), std::to_string(r->average));
            for (size_t n = 1; n < w.size(); n++) out += row("", "", "", "", "", w[n], "", "", "", "");
            if (void_of(at[k])) {
                // Kept in the table, as the voided ticket is kept; not counted in the totals.
                voided.push_back(tickets->numbers[at[k]]);
                out += "         VOID ticket " + std::to_string(voided.back()) + "\n";
                continue;
            }
            counted++;
            head += r->head;
            weight += r->weight;
        }
        // Whole, as the panels round it; a double, since a hand-edited head can make it any size.
        const double average = head > 0 ? std::floor(weight / head + 0.5) : 0;
        out += "Run " + std::to_string(run) + " totals: " + std::to_string(counted) +
               (counted == 1 ? " lot, " : " lots, ") + number_text(head) + " head, weight " +
               number_text(weight) + ", average " + number_text(average) + " per head\n";
        if (!voided.empty()) {
            std::string numbers;
            for (int t : voided) numbers += (numbers.empty() ? "" : ", ") + std::to_string(t);
            out += "  left out of the totals: " + std::to_string(voided.size()) +
                   (voided.size() == 1 ? " voided lot (ticket " : " voided lots (tickets ") + numbers + ")\n";
        }
    }
    if (tickets) {
        // Every void and reprint asked for, of the lots shown or on the day.
        std::string list;
        for (const TicketEvent &e : tickets->asked) {
            // A void made the next day is still listed with its lot's day, and also on the day it
            // was made, even if the lot is older.
            if (!date.empty() && !shown.count(e.ticket) && !on_day(e.time)) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%s %s  %-7s  ticket %ld", e.time.substr(0, 10).c_str(),
                          e.time.substr(11, 8).c_str(), e.event.c_str(), e.ticket);
            // The detail is added outside the buffer, so a long reason is not cut.
            list += line + (!e.detail.empty() ? ": " + e.detail : std::string()) + "\n";
        }
        if (!list.empty()) out += "\nVoids and reprints (tickets.log)\n\n" + list;
    }
    if (!any) out += date.empty() ? "\nNo lots.\n" : "\nNo lots on " + date + ".\n";
    return out;
}

} // namespace journal
