// sync_test.cpp - kestavo-sync against a real PostgreSQL 15: every record
// of every journal in the database once, whatever is stopped, killed or
// failed over; conflicts, refusals and the schema's version.
#include "pg.h"
#include "proxy.h"
#include "scale.h"

#include "eid/tags.h"
#include "journal/lots.h"
#include "tests/journal/chained.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <sys/un.h>

using testsync::Journal;
using testsync::Sync;
using testsync::until;

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/kestavo-sync-XXXXXX";
    return mkdtemp(tmpl);
}

class SyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!testpg::available(&why)) GTEST_SKIP() << "no PostgreSQL server for these tests: " << why;
        root = temp_dir();
        ASSERT_TRUE(db.start()) << db.log();
        ASSERT_EQ(run({"--init", "--db", db.conninfo()}), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

    // kestavo-sync run to its end: its status; its standard error in `err`.
    int run(const std::vector<std::string> &args, std::string *err = nullptr) {
        Sync s;
        const std::string path = root + "/run.err";
        std::filesystem::remove(path);
        s.start(args, path);
        const int status = s.wait();
        if (err) *err = testshell::read_file(path);
        return status;
    }

    // The lots the database holds for `j`'s scale, one line each, in the
    // form expected() gives the journal's.
    static std::vector<std::string> held(const testpg::Server &server, const Journal &j) {
        return server.query(
            "SELECT ticket || '|' || to_char(local_time, 'YYYY-MM-DD\"T\"HH24:MI:SS') || '|' || head || '|' || calves"
            " || '|' || calf_weight || '|' || array_to_string(draft_weights, '+') || '|' || weight_before_shrinkage"
            " || '|' || shrinkage_rate || '|' || shrinkage_taken || '|' || weight || '|' || average"
            " || '|' || weigher || '|' || array_to_string(draft_from_indicator, '')"
            " FROM kestavo.lots WHERE site = $1 AND scale = $2 ORDER BY ticket",
            {j.site, j.scale});
    }
    // draft_sources as the database's booleans print: IK as tf.
    static std::string indicator(std::string sources) {
        for (char &c : sources) c = c == 'I' ? 't' : 'f';
        return sources;
    }
    static std::vector<std::string> expected(const Journal &j) {
        std::vector<std::string> out;
        for (const auto &r : j.lots) {
            std::string weights;
            for (double w : r.scale_weights) weights += (weights.empty() ? "" : "+") + journal::number_text(w);
            out.push_back(std::to_string(r.ticket) + "|" + r.time.substr(0, 19) + "|" + journal::number_text(r.head) +
                          "|" + journal::number_text(r.calves) + "|" + journal::number_text(r.calf_weight) + "|" +
                          weights + "|" + journal::number_text(r.weight_before_shrinkage) + "|" +
                          journal::number_text(r.shrinkage_rate) + "|" + (r.shrinkage_taken ? "true" : "false") +
                          "|" + std::to_string(r.weight) + "|" + std::to_string(r.average) + "|" + r.weigher + "|" +
                          indicator(r.draft_sources));
        }
        return out;
    }
    static std::vector<std::string> held_events(const testpg::Server &server, const Journal &j) {
        return server.query("SELECT serial || '|' || ticket || '|' || event || '|' || detail"
                            " FROM kestavo.ticket_events WHERE site = $1 AND scale = $2 ORDER BY serial",
                            {j.site, j.scale});
    }
    static std::vector<std::string> expected_events(const Journal &j) {
        std::vector<std::string> out;
        for (const auto &e : j.events)
            out.push_back(std::to_string(e.serial) + "|" + std::to_string(e.ticket) + "|" + e.event + "|" + e.detail);
        return out;
    }
    static std::vector<std::string> held_zeros(const testpg::Server &server, const Journal &j) {
        return server.query("SELECT serial || '|' || to_char(local_time, 'YYYY-MM-DD\"T\"HH24:MI:SS') || '|' || weight"
                            " || '|' || unit FROM kestavo.zero_checks WHERE site = $1 AND scale = $2 ORDER BY serial",
                            {j.site, j.scale});
    }
    static std::vector<std::string> expected_zeros(const Journal &j) {
        std::vector<std::string> out;
        for (const auto &z : j.zeros)
            out.push_back(std::to_string(z.serial) + "|" + z.time.substr(0, 19) + "|" + journal::number_text(z.weight) +
                          "|" + z.unit);
        return out;
    }
    static size_t count(const testpg::Server &server, const std::string &table, const Journal &j) {
        return std::stoul("0" + server.value("SELECT count(*) FROM kestavo." + table + " WHERE site = $1 AND scale = $2",
                                             {j.site, j.scale}));
    }
    // Wait until the database holds as many records as `j`, then compare
    // them one by one: nothing lost, nothing doubled, nothing changed.
    void expect_all_held(const testpg::Server &server, const Journal &j, int ms = 60000) {
        EXPECT_TRUE(until([&] { return count(server, "lots", j) >= j.lots.size() &&
                                       count(server, "ticket_events", j) >= j.events.size() &&
                                       count(server, "zero_checks", j) >= j.zeros.size(); },
                          ms))
            << j.dir << ": " << count(server, "lots", j) << " of " << j.lots.size() << " lots\n"
            << testshell::read_file(j.dir + ".err");
        EXPECT_EQ(held(server, j), expected(j)) << j.dir;
        EXPECT_EQ(held_events(server, j), expected_events(j)) << j.dir;
        EXPECT_EQ(held_zeros(server, j), expected_zeros(j)) << j.dir;
        EXPECT_EQ(server.value("SELECT count(*) FROM kestavo.conflicts"), "0")
            << testshell::read_file(j.dir + ".err");
    }

    // As if the whole journals were last compared a day ago: the next start
    // compares them again.
    void a_day_later() { db.query("UPDATE kestavo.positions SET compared = compared - interval '1 day'"); }

    // A sync started on `j`, left until the database holds all of it, and
    // stopped.
    void sync_all(const Journal &j, const std::string &conninfo) {
        Sync s;
        s.start(j, conninfo);
        expect_all_held(db, j);
        EXPECT_EQ(s.stop(), 0);
    }

    std::string root;
    testpg::Server db;
};

TEST_F(SyncTest, InitTwiceChangesNothingAndANewerSchemaIsRefused) {
    const std::string catalog = "SELECT string_agg(table_name || '.' || column_name || ':' || data_type, ','"
                                " ORDER BY table_name, ordinal_position) FROM information_schema.columns"
                                " WHERE table_schema = 'kestavo'";
    const std::string before = db.value(catalog);
    EXPECT_NE(before.find("lots.draft_weights:ARRAY"), std::string::npos) << before;
    const std::string versions = db.value("SELECT string_agg(version || name || applied, ',') FROM kestavo.schema_version");
    std::string err;
    EXPECT_EQ(run({"--init", "--db", db.conninfo()}, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(db.value(catalog), before);
    EXPECT_EQ(db.value("SELECT string_agg(version || name || applied, ',') FROM kestavo.schema_version"), versions);

    // A schema the program does not know: refused by --init and the follower.
    db.query("INSERT INTO kestavo.schema_version (version, name) VALUES (99, '099_later.sql')");
    EXPECT_EQ(run({"--init", "--db", db.conninfo()}, &err), 2);
    EXPECT_NE(err.find("newer"), std::string::npos) << err;
    Journal j(root, "Y1", "R1", 1);
    j.add_some(2);
    EXPECT_EQ(run({j.dir, "--site", j.site_file, "--db", db.conninfo()}, &err), 2);
    EXPECT_NE(err.find("version 99, newer"), std::string::npos) << err;
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.lots"), "0");
}

TEST_F(SyncTest, ADatabaseWithoutTheSchemaIsRefused) {
    db.query("DROP SCHEMA kestavo CASCADE");
    Journal j(root, "Y1", "R1", 1);
    std::string err;
    EXPECT_EQ(run({j.dir, "--site", j.site_file, "--db", db.conninfo()}, &err), 2);
    EXPECT_NE(err.find("kestavo-sync --init"), std::string::npos) << err;
}

TEST_F(SyncTest, FiveScalesAtOnceIntoOneDatabase) {
    std::vector<std::unique_ptr<Journal>> journals;
    const char *scales[][2] = {{"Y1", "R1"}, {"Y1", "R2"}, {"Y1", "S1"}, {"Y2", "R1"}, {"Y2", "R2"}};
    for (unsigned i = 0; i < 5; i++) journals.push_back(std::make_unique<Journal>(root, scales[i][0], scales[i][1], 10 + i));
    std::vector<Sync> syncs(5);
    for (size_t i = 0; i < 5; i++) syncs[i].start(*journals[i], db.conninfo());
    std::vector<std::thread> writers;
    for (auto &j : journals)
        writers.emplace_back([&j] {
            for (int k = 0; k < 40; k++) j->add_some(int(j->pick(1, 3)));
        });
    for (auto &w : writers) w.join();
    for (auto &j : journals) expect_all_held(db, *j);

    // The office's report adds up: every lot but the voided ones.
    long lots = 0, voided = 0;
    double head = 0, weight = 0;
    for (auto &j : journals)
        for (const auto &r : j->lots) {
            if (j->voided(r.ticket)) {
                voided++;
                continue;
            }
            lots++;
            head += r.head;
            weight += r.weight;
        }
    int status = -1;
    const std::string report = testshell::shell(std::string(KESTAVO_REPORT) + " --db " + testshell::quote(db.conninfo()), &status);
    EXPECT_EQ(status, 0);
    const std::string totals = "All sites totals: " + std::to_string(lots) + " lots, " + journal::number_text(head) +
                               " head, weight " + journal::number_text(weight) + ",";
    EXPECT_NE(report.find(totals), std::string::npos) << totals << "\n" << report;
    long voided_told = 0;
    // Each scale's count, after its totals (a run's says "voided lot").
    const std::regex told("left out of the totals: ([0-9]+) voided tickets? \\(");
    for (auto m = std::sregex_iterator(report.begin(), report.end(), told); m != std::sregex_iterator(); ++m)
        voided_told += std::stol((*m)[1]);
    EXPECT_EQ(voided_told, voided);
}

TEST_F(SyncTest, AScalesRoleWithTheManualsGrantsWritesAndReadsOnlyItsOwnScale) {
    // The grants of kestavo-sync(1), and nothing more.
    for (const char *sql :
         {"CREATE ROLE kestavo_sync NOLOGIN", "GRANT CONNECT ON DATABASE postgres TO kestavo_sync",
          "GRANT USAGE ON SCHEMA kestavo TO kestavo_sync", "GRANT SELECT ON kestavo.schema_version TO kestavo_sync",
          "GRANT SELECT, INSERT ON kestavo.lots, kestavo.ticket_events, kestavo.zero_checks,"
          " kestavo.events, kestavo.tag_reads, kestavo.conflicts TO kestavo_sync",
          "GRANT SELECT, INSERT, UPDATE ON kestavo.positions, kestavo.contacts TO kestavo_sync",
          "CREATE ROLE scale_r2 LOGIN IN ROLE kestavo_sync",
          "INSERT INTO kestavo.scale_roles (role, site, scale) VALUES ('scale_r2', 'Y1', 'R2')",
          // A database where no one may make a temporary table: a backlog
          // goes in batches instead of by COPY.
          "REVOKE TEMPORARY ON DATABASE postgres FROM PUBLIC"})
        ASSERT_EQ(db.query(sql), std::vector<std::string>{}) << sql;
    Journal other(root, "Y1", "R1", 21);
    other.add_some(3);
    sync_all(other, db.conninfo());
    Journal j(root, "Y1", "R2", 2);
    j.add_some(10);
    for (int i = 0; i < 600; i++) j.add_lot();
    const std::string conninfo = "host=" + db.socket_dir() + " user=scale_r2 dbname=postgres";
    sync_all(j, conninfo);
    // A conflict goes in with the same grants.
    journal::LotRecord changed = j.lots[0];
    changed.weight += 1;
    j.rewrite(j.lots[0], changed);
    a_day_later();
    {
        Sync s;
        s.start(j, conninfo);
        EXPECT_TRUE(until([&] { return db.value("SELECT count(*) FROM kestavo.conflicts") == "1"; }));
        EXPECT_EQ(s.stop(), 0);
        EXPECT_EQ(testshell::read_file(j.dir + ".err").find("refused"), std::string::npos);
    }

    // The role sees its own scale's rows and writes none of another's.
    EXPECT_EQ(db.query_as("scale_r2", "SELECT DISTINCT scale FROM kestavo.lots"), std::vector<std::string>{"R2"});
    EXPECT_EQ(db.query_as("scale_r2", "SELECT count(*) FROM kestavo.positions WHERE scale = 'R1'"),
              std::vector<std::string>{"0"});
    for (const char *sql :
         {"INSERT INTO kestavo.lots (site, scale, ticket, time, local_time, run, lot, head, calves, calf_weight,"
          " weight_before_shrinkage, shrinkage_rate, shrinkage_taken, weight, average, draft_weights)"
          " VALUES ('Y1', 'R1', 900001, now(), now(), 1, 1, 1, 0, 0, 1, 0, false, 1, 1, '{1}')",
          "INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, reason, line_sha256)"
          " VALUES ('lot', 'Y1', 'R1', '1', 'x', 'x', 'x')",
          "UPDATE kestavo.positions SET byte_offset = 0 WHERE scale = 'R1'",
          "INSERT INTO kestavo.contacts (site, scale) VALUES ('Y2', 'R2')"}) {
        const std::vector<std::string> r = db.query_as("scale_r2", sql);
        if (std::string(sql).rfind("UPDATE", 0) == 0) {
            EXPECT_EQ(r, std::vector<std::string>{}) << sql; // R1's rows are not even seen
        } else {
            ASSERT_EQ(r.size(), 1u) << sql;
            EXPECT_NE(r[0].find("row-level security"), std::string::npos) << sql << ": " << r[0];
        }
    }
    EXPECT_EQ(held(db, other), expected(other));
    EXPECT_NE(db.value("SELECT byte_offset FROM kestavo.positions WHERE scale = 'R1' AND source = 'lots.csv'"), "0");

    // Its sync for a scale it was not given is refused, saying why.
    std::string err;
    EXPECT_EQ(run({other.dir, "--site", other.site_file, "--db", conninfo}, &err), 1);
    EXPECT_NE(err.find("kestavo.scale_roles"), std::string::npos) << err;
}

TEST_F(SyncTest, ARecordChangedAfterItWasSentIsAConflictNeverAnUpdate) {
    Journal j(root, "Y1", "R2", 3);
    j.add_some(5);
    sync_all(j, db.conninfo());
    const std::vector<std::string> before = held(db, j);
    // Lot 3's head changed in the file, and a lot the database cannot take
    // (no head) added after it.
    journal::LotRecord changed = j.lots[2];
    changed.head += 1;
    j.rewrite(j.lots[2], changed);
    journal::LotRecord empty = j.lots[4];
    empty.head = 0;
    j.add_lot(empty); // kept in j.lots, so only the conflicts are compared below
    auto told = [&](const std::string &what) {
        const std::string err = testshell::read_file(j.dir + ".err");
        size_t n = 0;
        for (size_t at = 0; (at = err.find(what, at)) != std::string::npos; at++) n++;
        return n;
    };
    for (size_t start = 1; start <= 2; start++) { // found again at the next start, recorded once
        a_day_later();
        Sync s;
        s.start(j, db.conninfo());
        EXPECT_TRUE(until([&] { return told("lots.csv ticket 6 refused") == start; }));
        EXPECT_EQ(s.stop(), 0);
    }
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.conflicts"), "2");
    EXPECT_EQ(held(db, j), before);
    EXPECT_EQ(db.value("SELECT key || ' ' || reason FROM kestavo.conflicts WHERE database IS NOT NULL"),
              "3 held with another content");
    EXPECT_EQ(db.value("SELECT database::json->>'head' FROM kestavo.conflicts WHERE key = '3'"),
              journal::number_text(j.lots[2].head));
    EXPECT_NE(db.value("SELECT reason FROM kestavo.conflicts WHERE key = '6'").find("lots_head_check"), std::string::npos);
    const std::string err = testshell::read_file(j.dir + ".err");
    EXPECT_NE(err.find("lots.csv ticket 3 is held by the database with another content"), std::string::npos) << err;
    EXPECT_NE(err.find("lots.csv ticket 6 refused by the database"), std::string::npos) << err;
}

// The office as the journal's witness: each lot held with its hash, and a
// chained journal that no longer holds what the office has seen of it (its
// last line removed, an older copy put back) is a conflict kept apart, the
// rows held as they were.
TEST_F(SyncTest, TheOfficeIsTheWitnessOfAChainedJournal) {
    Journal j(root, "Y1", "R3", 8);
    for (int i = 0; i < 4; i++) j.add_lot();
    chained::write_lots(j.dir, j.lots); // as kestavo writes it now, with its id and events.log
    {
        Sync s;
        s.start(j, db.conninfo());
        expect_all_held(db, j);
        // events.log forwarded too: the start before the lots.
        EXPECT_TRUE(until([&] {
            return db.value("SELECT event || ' ' || lots FROM kestavo.events WHERE site = 'Y1' AND scale = 'R3'") ==
                   "start 0";
        })) << testshell::read_file(j.dir + ".err");
        EXPECT_EQ(s.stop(), 0);
    }
    const std::vector<std::string> before = held(db, j);
    const std::string path = j.dir + "/" + journal::lots_name;
    const std::string whole = testshell::read_file(path);
    EXPECT_EQ(db.value("SELECT hash FROM kestavo.lots WHERE site = 'Y1' AND scale = 'R3' AND ticket = 4"),
              whole.substr(whole.size() - 65, 64));
    auto lines = [&](size_t n) { // the header and n records
        size_t at = 0;
        for (size_t i = 0; i <= n; i++) at = whole.find('\n', at) + 1;
        return whole.substr(0, at);
    };
    auto missing = [&] {
        return db.query("SELECT key FROM kestavo.conflicts WHERE scale = 'R3' AND journal = '' AND database IS NOT NULL"
                        " ORDER BY key");
    };
    const struct {
        const char *what;
        size_t records;
        std::vector<std::string> conflicts;
    } cases[] = {{"the last line removed", 3, {"4"}}, {"an older copy put back", 2, {"3", "4"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::trunc | std::ios::binary) << lines(c.records);
        Sync s;
        s.start(j, db.conninfo());
        EXPECT_TRUE(until([&] { return missing() == c.conflicts; })) << testshell::read_file(j.dir + ".err");
        EXPECT_EQ(s.stop(), 0);
        EXPECT_EQ(held(db, j), before);
    }
    const std::string err = testshell::read_file(j.dir + ".err");
    EXPECT_NE(err.find("lots.csv ticket 3 is held by the database and no longer in the journal"), std::string::npos)
        << err;

    // kestavo-verify beside the office's copy: the journal whole again is
    // the same; a weight changed names its field and the office's value.
    const std::string verify = std::string(KESTAVO_VERIFY) + " " + testshell::quote(j.dir) + " --db " +
                               testshell::quote(db.conninfo()) + " --site " + testshell::quote(j.site_file) + " 2>&1";
    std::ofstream(path, std::ios::trunc | std::ios::binary) << whole;
    int status = -1;
    std::string out = testshell::shell(verify, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(out.ends_with("the office's copy of site Y1, scale R3: the same\n")) << out;
    std::string changed = whole;
    const std::string weight = "," + std::to_string(j.lots[1].weight) + "," + std::to_string(j.lots[1].average) + ",";
    const size_t second = whole.find('\n', whole.find('\n') + 1) + 1; // ticket 2's line
    changed.replace(changed.find(weight, second), weight.size(),
                    "," + std::to_string(j.lots[1].weight + 1) + "," + std::to_string(j.lots[1].average) + ",");
    std::ofstream(path, std::ios::trunc | std::ios::binary) << changed;
    out = testshell::shell(verify, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("lots.csv line 3 (ticket 2): weight differs from the office's copy (office: " +
                       std::to_string(j.lots[1].weight) + ")"),
              std::string::npos)
        << out;
}

TEST_F(SyncTest, EachRecordedLotsTagsReachTheOfficeAndBothReportsListThem) {
    Journal j(root, "Y1", "R2", 9);
    j.add_some(3);
    const eid::Tag a{"840003123456789", eid::Kind::official}, b{"982000001088420", eid::Kind::unofficial},
        c{"999000000000001", eid::Kind::test};
    const std::string t0 = "2027-01-04T10:00:00+00:00", t1 = "2027-01-04T10:00:30+00:00";
    // As kestavo --eid writes them: first reads, then the lot's lines with
    // its ticket; a read of no lot and one still in hand are no lot's tags.
    std::string text = eid::tags_header();
    for (const eid::TagLine &l : std::vector<eid::TagLine>{{t0, 1, 1, 0, a, 1, false},
                                                           {t0, 1, 1, 0, b, 1, false},
                                                           {t1, 1, 1, 1, a, 3, false},
                                                           {t1, 1, 1, 1, b, 1, false},
                                                           {t0, 1, 0, 0, c, 1, false},
                                                           {t1, 1, 3, 3, b, 2, true},
                                                           {t1, 1, 4, 0, c, 1, false}})
        text += eid::tag_line(l);
    std::ofstream(j.dir + "/tags.csv", std::ios::binary) << text;
    const std::string rows = "SELECT string_agg(concat_ws('|', ticket, tag, kind, reads, "
                             "to_char(first_time AT TIME ZONE 'UTC', 'HH24:MI:SS'), twice), ',' ORDER BY ticket, line) "
                             "FROM kestavo.tags WHERE site = 'Y1' AND scale = 'R2'";
    const std::string want = "1|840003123456789|official|3|10:00:00|f,1|982000001088420|unofficial|1|10:00:00|f,"
                             "3|982000001088420|unofficial|2|10:00:30|t";
    {
        Sync s;
        s.start(j, db.conninfo());
        EXPECT_TRUE(until([&] { return db.value(rows) == want; })) << db.value(rows);
        EXPECT_EQ(s.stop(), 0);
    }
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.tag_reads"), "7");
    sync_all(j, db.conninfo()); // sent again from where it stood: nothing doubled or in conflict
    EXPECT_EQ(db.value(rows), want);
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.tag_reads"), "7");
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.conflicts"), "0");

    // Both reports list each lot's tags and the lots whose count differs
    // from their head, alike.
    int status = -1;
    const std::string office =
        testshell::shell(std::string(KESTAVO_REPORT) + " --db " + testshell::quote(db.conninfo()), &status);
    EXPECT_EQ(status, 0) << office;
    const std::string local = testshell::shell(std::string(KESTAVO_REPORT) + " " + testshell::quote(j.dir), &status);
    EXPECT_EQ(status, 0) << local;
    auto tags_part = [](const std::string &report) {
        const size_t from = report.find("\nEID tags by lot:\n");
        if (from == std::string::npos) return std::string();
        const size_t to = report.find("\n\n", from + 1);
        std::string part = report.substr(from, to == std::string::npos ? std::string::npos : to - from);
        while (part.ends_with('\n')) part.pop_back();
        return part;
    };
    const std::string part = tags_part(local);
    EXPECT_EQ(tags_part(office), part) << office;
    auto head = [&](int i) { return journal::number_text(j.lots[size_t(i)].head); };
    for (const std::string &line :
         {"  ticket 1, run " + std::to_string(j.lots[0].run) + " lot " + std::to_string(j.lots[0].lot) + ", " + head(0) +
              " head: 2 tags\n",
          std::string("    840 003123456789  official\n"), std::string("    982 000001088420  not official\n"),
          std::string("    982 000001088420  not official, also in another lot that day\n"),
          ": 0 tags for " + head(1) + " head\n"})
        EXPECT_NE((part + "\n").find(line), std::string::npos) << line << "\n" << part;
}

TEST_F(SyncTest, TheServerAwayAtStartAndBackAnHourOfRecordsLater) {
    Journal j(root, "Y1", "R1", 4);
    db.stop();
    Sync s;
    s.start(j, db.conninfo());
    j.add_some(150); // an hour at a busy scale
    ASSERT_TRUE(until([&] { return testshell::read_file(j.dir + ".err").find("away") != std::string::npos; }));
    ASSERT_TRUE(db.start());
    expect_all_held(db, j);
    EXPECT_NE(testshell::read_file(j.dir + ".err").find("the database is back"), std::string::npos);
}

TEST_F(SyncTest, TwentyImmediateStopsWhileRecordsFlow) {
    Journal j(root, "Y1", "R1", 5);
    Sync s;
    s.start(j, db.conninfo());
    std::mt19937 rng(5);
    for (int i = 0; i < 20; i++) {
        j.add_some(int(rng() % 60) + 1); // a batch or two to send
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        ASSERT_TRUE(db.stop("immediate"));
        j.add_some(int(rng() % 5));
        ASSERT_TRUE(db.start()) << db.log();
    }
    expect_all_held(db, j);
}

TEST_F(SyncTest, ACommitWhoseAnswerIsLostIsSentAgainSafely) {
    // A standby that does not exist is waited for: COMMIT is durable here
    // and never answers.
    db.stop();
    ASSERT_TRUE(db.start({"synchronous_standby_names=nowhere"}));
    Journal j(root, "Y1", "R1", 6);
    j.add_some(30);
    Sync s;
    s.start(j, db.conninfo());
    ASSERT_TRUE(until([&] {
        return db.value("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kestavo-sync'"
                        " AND wait_event = 'SyncRep'") == "1";
    }));
    ASSERT_TRUE(db.stop("immediate"));
    ASSERT_TRUE(db.start());
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.lots"), std::to_string(j.lots.size())); // committed all the same
    j.add_some(5);
    expect_all_held(db, j);
}

TEST_F(SyncTest, TwoHundredKillsAtRandomPoints) {
    Journal j(root, "Y1", "R1", 7);
    std::mt19937 rng(7);
    for (int i = 0; i < 200; i++) {
        j.add_some(int(rng() % 3));
        Sync s;
        s.start(j, db.conninfo());
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
        s.stop(SIGKILL);
    }
    Sync s;
    s.start(j, db.conninfo());
    expect_all_held(db, j);
}

// The same on a chained journal: the office, its witness, never takes a
// record sent again after a kill for one changed.
TEST_F(SyncTest, KillsAtRandomPointsOnAChainedJournalShowNoFalseBreak) {
    Journal j(root, "Y1", "R5", 11);
    j.chain();
    std::mt19937 rng(11);
    for (int i = 0; i < 100; i++) {
        for (int n = int(rng() % 3); n > 0; n--) j.add_lot();
        Sync s;
        s.start(j, db.conninfo());
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
        s.stop(SIGKILL);
    }
    sync_all(j, db.conninfo());
    a_day_later(); // the next start compares the whole journal with the office's copy
    j.add_lot();
    sync_all(j, db.conninfo());
    EXPECT_EQ(db.value("SELECT count(*) FROM kestavo.lots WHERE site = 'Y1' AND scale = 'R5' AND hash IS NULL"), "0");
}

TEST_F(SyncTest, ACopyOfTheFolderRestoredDoublesNothing) {
    Journal j(root, "Y1", "R1", 8);
    j.add_some(20);
    sync_all(j, db.conninfo());
    const std::string copy = root + "/restored";
    std::filesystem::copy(j.dir, copy);
    Sync s;
    s.start({copy, "--site", j.site_file, "--db", db.conninfo()}, root + "/restored.err");
    Sync again;
    again.start(j, db.conninfo());
    j.add_some(3);
    expect_all_held(db, j);
}

TEST_F(SyncTest, FailoverToAPromotedStandby) {
    testpg::Server standby;
    ASSERT_TRUE(standby.make_standby_of(db));
    ASSERT_TRUE(standby.start()) << standby.log();
    Journal j(root, "Y1", "R1", 9);
    Sync s;
    s.start(j, "host=" + db.socket_dir() + "," + standby.socket_dir() +
                   " user=postgres dbname=postgres target_session_attrs=read-write");
    j.add_some(40);
    ASSERT_TRUE(until([&] { return count(db, "lots", j) > 0; }));
    j.add_some(40);
    ASSERT_TRUE(db.stop("immediate"));
    j.add_some(10);
    ASSERT_TRUE(standby.promote()) << standby.log();
    j.add_some(40);
    expect_all_held(standby, j);
}

// A lot of `head` head weighing `weights`, the shrinkage of `rate` taken.
journal::LotRecord lot(int run, int number, double head, std::vector<double> weights, double rate) {
    journal::LotRecord r;
    r.run = run;
    r.lot = number;
    r.head = head;
    r.scale_weights = weights;
    for (double w : weights) r.weight_before_shrinkage += w;
    r.shrinkage_rate = rate;
    r.shrinkage_taken = rate > 0;
    r.weight = int32_t(std::floor(r.weight_before_shrinkage * (1 - rate / 100) + 0.5));
    r.average = int32_t(std::floor(r.weight / head + 0.5));
    r.from_indicator = 0;
    r.draft_sources.assign(weights.size(), 'K');
    return r;
}

TEST_F(SyncTest, TheOfficesReport) {
    Journal a(root, "Y1", "R1", 11), b(root, "Y1", "R2", 12), c(root, "Y2", "R1", 13);
    a.add_lot(lot(1, 1, 10, {6000, 5000}, 0));
    a.add_lot(lot(2, 1, 20, {9000}, 2));
    b.add_lot(lot(1, 1, 5, {3000}, 0));
    b.add_lot(lot(1, 2, 7, {4000}, 0));
    b.add_lot(lot(1, 3, 8, {4400}, 0));
    b.add_event("void", 2, "wrong lot");
    c.add_lot(lot(1, 1, 12, {7000}, 0));
    for (Journal *j : {&a, &b, &c}) sync_all(*j, db.conninfo());
    db.query("INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason, line_sha256)"
             " VALUES ('lot', 'Y1', 'R2', '3', 'x', '{}', 'held with another content', 'x')");
    auto report = [&](const std::string &args) {
        int status = -1;
        const std::string out = testshell::shell(std::string(KESTAVO_REPORT) + " --db " +
                                                     testshell::quote(db.conninfo()) + " " + args, &status);
        EXPECT_EQ(status, 0) << args;
        return out;
    };
    const std::string voided = b.events.back().time;
    const std::string head = "                            Calf                  Weight\n"
                             "Time     Lot Head Calves  weight Scale weights    before Shrunk Weight Average\n";
    EXPECT_EQ(report(""), "Kestavo lots: the office's database\n"
                          "\nSite Y1, scale R1\n"
                          "\nRun 1, shrinkage rate 0%\n\n" + head +
                          "2025-12-22\n"
                          "10:40:00   1   10      0       0 6000+5000         11000     no  11000    1100\n"
                          "Run 1 totals: 1 lot, 10 head, weight 11000, average 1100 per head\n"
                          "\nRun 2, shrinkage rate 2%\n\n" + head +
                          "2025-12-22\n"
                          "10:40:37   1   20      0       0 9000               9000    yes   8820     441\n"
                          "Run 2 totals: 1 lot, 20 head, weight 8820, average 441 per head\n"
                          "\nScale R1 totals: 2 lots, 30 head, weight 19820, average 661 per head\n"
                          "\nSite Y1, scale R2\n"
                          "\nRun 1, shrinkage rate 0%\n\n" + head +
                          "2025-12-22\n"
                          "10:40:00   1    5      0       0 3000               3000     no   3000     600\n"
                          "10:40:37   2    7      0       0 4000               4000     no   4000     571\n"
                          "         VOID ticket 2\n"
                          "10:41:14   3    8      0       0 4400               4400     no   4400     550\n"
                          "Run 1 totals: 2 lots, 13 head, weight 7400, average 569 per head\n"
                          "  left out of the totals: 1 voided lot (ticket 2)\n"
                          "\nVoids and reprints (tickets.log)\n\n" +
                          voided.substr(0, 10) + " " + voided.substr(11, 8) + "  void     ticket 2: wrong lot\n"
                          "\nScale R2 totals: 2 lots, 13 head, weight 7400, average 569 per head\n"
                          "  left out of the totals: 1 voided ticket (R2-000002)\n"
                          "\nSite Y1 totals: 4 lots, 43 head, weight 27220, average 633 per head\n"
                          "\nSite Y2, scale R1\n"
                          "\nRun 1, shrinkage rate 0%\n\n" + head +
                          "2025-12-22\n"
                          "10:40:00   1   12      0       0 7000               7000     no   7000     583\n"
                          "Run 1 totals: 1 lot, 12 head, weight 7000, average 583 per head\n"
                          "\nScale R1 totals: 1 lot, 12 head, weight 7000, average 583 per head\n"
                          "\nSite Y2 totals: 1 lot, 12 head, weight 7000, average 583 per head\n"
                          "\nAll sites totals: 5 lots, 55 head, weight 34220, average 622 per head\n"
                          "\nConflicts found by kestavo-sync (both versions in kestavo.conflicts): 1\n"
                          "  Site Y1, scale R2, ticket 3: held with another content\n");
    const std::string one = report("--only-site Y2 --only-scale R1 --date 2025-12-22");
    EXPECT_EQ(one.substr(0, one.find('\n')), "Kestavo lots of 2025-12-22: the office's database");
    EXPECT_NE(one.find("Site Y2 totals: 1 lot, 12 head"), std::string::npos) << one;
    EXPECT_EQ(one.find("Y1"), std::string::npos) << one;
    // The conflicts are named whatever the day: they wait to be settled.
    EXPECT_EQ(report("--date 2025-12-23 --only-scale R9"), "Kestavo lots of 2025-12-23: the office's database\n\nNo lots on 2025-12-23.\n");
}

TEST_F(SyncTest, TheReportShowsControlCharactersFromTheDatabaseEscaped) {
    // Rows anyone with a scale's role could write, holding a title change
    // and a screen clear.
    Journal j(root, "Y1", "R1", 14);
    j.add_lot(lot(1, 1, 10, {6000}, 0));
    sync_all(j, db.conninfo());
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    db.query("INSERT INTO kestavo.ticket_events (site, scale, ticket, serial, time, local_time, event, detail)"
             " VALUES ('Y1', 'R1', 1, 1, now(), '2025-12-22 10:41:00', 'void', $1)",
             {"pen " + hostile});
    db.query("INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason, line_sha256)"
             " VALUES ('lot', 'Y1', 'R1', '7', 'x', '{}', $1, 'x')",
             {"held " + hostile});
    int status = -1;
    const std::string out =
        testshell::shell(std::string(KESTAVO_REPORT) + " --db " + testshell::quote(db.conninfo()), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_NE(out.find("ticket 1: pen \\x1B]0;owned\\x07\\x1B[2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ticket 7: held \\x1B]0;owned\\x07\\x1B[2J\n"), std::string::npos) << out;
}

// How often `what` is in `text`, and in `j`'s standard error.
size_t told_in(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++) n++;
    return n;
}
size_t told(const Journal &j, const std::string &what) { return told_in(testshell::read_file(j.dir + ".err"), what); }

TEST_F(SyncTest, AForeignHigherTicketNeitherHidesNorSkipsARecord) {
    Journal j(root, "K9", "R1", 31);
    j.add_some(5);
    Sync s;
    s.start(j, db.conninfo());
    auto own = [&] { return std::stoul("0" + db.value("SELECT count(*) FROM kestavo.lots WHERE ticket < 900001")); };
    ASSERT_TRUE(until([&] { return own() == 5; }));
    // Another scale's role (or a second PC with this site file) puts in a
    // higher ticket; then the server drops the connection.
    ASSERT_EQ(db.query("INSERT INTO kestavo.lots (site, scale, ticket, time, local_time, run, lot, head, calves,"
                       " calf_weight, weight_before_shrinkage, shrinkage_rate, shrinkage_taken, weight, average,"
                       " draft_weights) VALUES ('K9', 'R1', 900001, now(), now(), 1, 1, 1, 0, 0, 1, 0, false, 1, 1,"
                       " '{1}')"),
              std::vector<std::string>{});
    db.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'kestavo-sync'");
    for (int i = 0; i < 30; i++) j.add_lot();
    EXPECT_TRUE(until([&] { return own() == 35; })) << own() << " of 35\n" << testshell::read_file(j.dir + ".err");
    EXPECT_EQ(s.stop(), 0);
    s.start(j, db.conninfo());
    for (int i = 0; i < 10; i++) j.add_lot();
    EXPECT_TRUE(until([&] { return own() == 45; })) << own() << " of 45\n" << testshell::read_file(j.dir + ".err");
    EXPECT_EQ(s.stop(), 0);
    db.query("DELETE FROM kestavo.lots WHERE ticket = 900001");
    expect_all_held(db, j);
}

TEST_F(SyncTest, TheFolderReplacedIsFollowedByItsName) {
    Journal j(root, "Y1", "R1", 32);
    j.add_some(10);
    Sync s;
    s.start(j, db.conninfo());
    expect_all_held(db, j);
    // mv journal journal.old; cp -r journal.old journal; kestavo on the copy.
    std::filesystem::rename(j.dir, j.dir + ".old");
    std::filesystem::copy(j.dir + ".old", j.dir, std::filesystem::copy_options::recursive);
    j.reopen();
    j.add_some(10);
    expect_all_held(db, j);
    EXPECT_EQ(s.stop(), 0);
}

TEST_F(SyncTest, ARefusedRecordHoldsBackNoneAfterIt) {
    Journal j(root, "Y1", "R1", 33);
    for (int i = 0; i < 3; i++) j.add_lot();
    Sync s;
    s.start(j, db.conninfo());
    // A line of lots.csv that is no record, holding a title change.
    {
        std::string line = journal::lot_line(j.lots[0]);
        line.replace(0, j.lots[0].time.size(), "\x1b]0;owned\x07\x1b[2J");
        std::FILE *f = std::fopen((j.dir + "/" + journal::lots_name).c_str(), "a");
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    // A serial the office's integer cannot hold, then ten good events.
    journal::TicketEvent e;
    e.time = j.lots[0].time;
    e.event = "printed";
    e.detail = "original";
    e.ticket = 1;
    e.serial = 99999999999;
    std::string tickets = journal::tickets_header() + journal::ticket_event_line(e);
    for (long serial = 2; serial <= 11; serial++) {
        e.serial = serial;
        e.ticket = 1 + serial % 3;
        tickets += journal::ticket_event_line(e);
    }
    {
        std::FILE *f = std::fopen((j.dir + "/" + journal::tickets_name).c_str(), "w");
        std::fwrite(tickets.data(), 1, tickets.size(), f);
        std::fclose(f);
    }
    EXPECT_TRUE(until([&] { return count(db, "ticket_events", j) == 10; })) << testshell::read_file(j.dir + ".err");
    EXPECT_TRUE(until([&] { return told(j, "tickets.log serial 99999999999 refused by the database") == 1; }))
        << testshell::read_file(j.dir + ".err");
    EXPECT_EQ(db.value("SELECT key FROM kestavo.conflicts"), "99999999999");
    j.add_lot();
    EXPECT_TRUE(until([&] { return count(db, "lots", j) == 4; }));
    EXPECT_EQ(s.stop(), 0);
    // What the journal holds shows on standard error escaped.
    const std::string err = testshell::read_file(j.dir + ".err");
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_NE(err.find("\\x1B]0;owned\\x07"), std::string::npos) << err;
}

TEST_F(SyncTest, TwoFoldersOfOneScaleRacingRecordEveryLosingRecordAtOnce) {
    std::filesystem::create_directories(root + "/a");
    std::filesystem::create_directories(root + "/b");
    Journal a(root + "/a", "K9", "R1", 34), b(root + "/b", "K9", "R1", 35);
    Sync sa, sb;
    sa.start(a, db.conninfo());
    sb.start(b, db.conninfo());
    std::thread wa([&] {
        for (int i = 0; i < 150; i++) a.add_lot();
    });
    std::thread wb([&] {
        for (int i = 0; i < 150; i++) b.add_lot();
    });
    wa.join();
    wb.join();
    // Each ticket held once, the other folder's record of it a conflict.
    EXPECT_TRUE(until([&] {
        return db.value("SELECT count(*) FROM kestavo.lots") == "150" &&
               db.value("SELECT count(*) FROM kestavo.conflicts") == "150";
    })) << db.value("SELECT count(*) FROM kestavo.lots") << " lots, "
        << db.value("SELECT count(*) FROM kestavo.conflicts") << " conflicts";
    EXPECT_EQ(db.value("SELECT count(DISTINCT key) FROM kestavo.conflicts"), "150");
    EXPECT_EQ(sa.stop(), 0);
    EXPECT_EQ(sb.stop(), 0);
}

TEST_F(SyncTest, AConflictOfAVeryLongLineIsRecordedAndTheRestGoesOn) {
    Journal j(root, "Y1", "R1", 36);
    j.add_some(3);
    sync_all(j, db.conninfo());
    journal::LotRecord changed = j.lots[1];
    changed.weigher = std::string(300000, 'w');
    j.rewrite(j.lots[1], changed);
    Sync s;
    s.start(j, db.conninfo());
    j.add_some(5);
    EXPECT_TRUE(until([&] { return count(db, "lots", j) == j.lots.size(); })) << testshell::read_file(j.dir + ".err");
    EXPECT_TRUE(until([&] { return db.value("SELECT count(*) FROM kestavo.conflicts") == "1"; }))
        << testshell::read_file(j.dir + ".err");
    EXPECT_EQ(db.value("SELECT length(journal) > 300000 FROM kestavo.conflicts"), "t");
    EXPECT_EQ(held(db, j), expected(j)); // the row held is as it was
    EXPECT_EQ(s.stop(), 0);
}

TEST_F(SyncTest, AProxyThatStopsForwardingOrDropsIsAConnectionLostSaidOnce) {
    testsync::Proxy proxy(db.socket_dir());
    Journal j(root, "Y1", "R1", 37);
    j.add_some(5);
    Sync s;
    s.start({j.dir, "--site", j.site_file, "--db",
             "host=127.0.0.1 port=" + std::to_string(proxy.port()) + " user=postgres dbname=postgres sslmode=disable",
             "--timeout", "2"},
            j.dir + ".err");
    expect_all_held(db, j);
    EXPECT_EQ(told(j, "is not encrypted"), 1u) << testshell::read_file(j.dir + ".err");
    // Every socket kept, nothing forwarded (a stuck proxy), or all it
    // reads dropped (a network that loses the packets).
    const std::function<void(bool)> faults[] = {[&](bool on) { proxy.stall(on); },
                                                [&](bool on) { proxy.drop(on); }};
    for (size_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k == 0 ? "stalled" : "dropping");
        faults[k](true);
        j.add_some(20);
        EXPECT_TRUE(until([&] { return told(j, "the database is away") == k + 1; }, 20000))
            << testshell::read_file(j.dir + ".err");
        EXPECT_EQ(told(j, " records waiting"), k + 1) << testshell::read_file(j.dir + ".err");
        const int tries = proxy.accepted();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        EXPECT_GT(proxy.accepted(), tries); // it keeps trying,
        EXPECT_EQ(told(j, "the database is away"), k + 1) << testshell::read_file(j.dir + ".err"); // saying so once
        faults[k](false);
        expect_all_held(db, j);
        EXPECT_EQ(told(j, "the database is back"), k + 1) << testshell::read_file(j.dir + ".err");
    }
    EXPECT_EQ(s.stop(), 0);
}

TEST_F(SyncTest, EveryFailureBacksOffUntilARecordIsCommitted) {
    db.stop();
    ASSERT_TRUE(db.start({"log_connections=on"}));
    PGconn *locker = PQconnectdb(db.conninfo().c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
    auto exec = [&](const char *sql) { PQclear(PQexec(locker, sql)); };
    struct Case {
        const char *what;
        std::function<void()> fault, mend;
    };
    const Case cases[] = {
        // (On a session of before, as every new one is read-only.)
        {"a read-only database", [&] { exec("ALTER DATABASE postgres SET default_transaction_read_only = on"); },
         [&] { exec("ALTER DATABASE postgres RESET default_transaction_read_only"); }},
        {"a full disk",
         [&] {
             exec("CREATE FUNCTION kestavo.disk_full() RETURNS trigger LANGUAGE plpgsql AS"
                  " $$BEGIN RAISE EXCEPTION 'could not extend file' USING ERRCODE = 'disk_full'; END$$;"
                  " CREATE TRIGGER disk_full BEFORE INSERT ON kestavo.lots FOR EACH ROW"
                  " EXECUTE FUNCTION kestavo.disk_full()");
         },
         [&] { exec("DROP TRIGGER disk_full ON kestavo.lots"); }},
        {"a table locked for longer than --timeout", [&] { exec("BEGIN; LOCK TABLE kestavo.lots IN ACCESS EXCLUSIVE MODE"); },
         [&] { exec("ROLLBACK"); }},
    };
    Journal j(root, "Y1", "R1", 38);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(j.dir + ".err");
        c.fault();
        const size_t before = told_in(db.log(), "application_name=kestavo-sync");
        Sync s;
        s.start({j.dir, "--site", j.site_file, "--db", db.conninfo(), "--timeout", "1"}, j.dir + ".err");
        j.add_some(5);
        std::this_thread::sleep_for(std::chrono::seconds(7));
        const size_t sessions = told_in(db.log(), "application_name=kestavo-sync") - before;
        EXPECT_LE(sessions, 10u); // after 0.1 s, 0.2 s, 0.4 s ..., not thousands
        EXPECT_GE(sessions, 2u);
        EXPECT_EQ(told(j, "records waiting"), 1u) << testshell::read_file(j.dir + ".err");
        c.mend();
        expect_all_held(db, j);
        EXPECT_EQ(s.stop(), 0);
    }
    PQfinish(locker);
}

TEST_F(SyncTest, TheStatusCommandTellsAScaleThatStoppedSyncing) {
    Journal j(root, "Y1", "R1", 39);
    j.add_some(3);
    sync_all(j, db.conninfo());
    db.query("INSERT INTO kestavo.contacts (site, scale, contact) VALUES ('Y1', 'R2', now() - interval '20 minutes')");
    db.query("INSERT INTO kestavo.scale_roles (role, site, scale) VALUES ('scale_s1', 'Y2', 'S1')");
    auto status = [&](const std::string &more, int &code) {
        return testshell::shell(std::string(KESTAVO_SYNC) + " --status --db " + testshell::quote(db.conninfo()) + more,
                                &code);
    };
    int code = -1;
    const std::string out = status("", code);
    EXPECT_EQ(code, 1) << out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0].substr(0, 4), "Site") << out;
    EXPECT_EQ(lines[1].substr(0, 11), "Y1       R1") << out;
    EXPECT_NE(lines[1].find(" 0       3 "), std::string::npos) << out; // heard from 0 minutes ago; ticket 3 last
    EXPECT_EQ(lines[1].find("STALE"), std::string::npos) << out;
    EXPECT_NE(lines[2].find(" 20 "), std::string::npos) << out;
    EXPECT_NE(lines[2].find("STALE"), std::string::npos) << out;
    EXPECT_NE(lines[3].find("never"), std::string::npos) << out; // given a role, never heard from
    EXPECT_NE(lines[3].find("STALE"), std::string::npos) << out;
    db.query("DELETE FROM kestavo.scale_roles");
    status(" --stale 30", code);
    EXPECT_EQ(code, 0);
    status(" --stale 10", code);
    EXPECT_EQ(code, 1);
}

TEST_F(SyncTest, SystemdHearsReadyAndTheWatchdogWhileTheDatabaseIsAway) {
    const std::string path = root + "/notify";
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    Journal j(root, "Y1", "R1", 40);
    Sync s;
    s.env = {"NOTIFY_SOCKET=" + path, "WATCHDOG_USEC=400000", "WATCHDOG_PID=self"};
    s.start(j, db.conninfo());
    // What it sends in `ms`.
    auto heard = [&](int ms) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p = {sock, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t n = recv(sock, buf, sizeof buf, 0);
            if (n > 0) out.emplace_back(buf, size_t(n));
        }
        return out;
    };
    auto watchdogs = [](const std::vector<std::string> &v) {
        return std::count_if(v.begin(), v.end(), [](const std::string &m) { return m == "WATCHDOG=1"; });
    };
    const std::vector<std::string> first = heard(1500);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].substr(0, 7), "READY=1");
    EXPECT_GE(watchdogs(first), 4);
    db.stop();
    j.add_some(2);
    EXPECT_GE(watchdogs(heard(1500)), 4); // fed while it waits out the back-off
    ASSERT_TRUE(db.start());
    expect_all_held(db, j);
    EXPECT_EQ(s.stop(), 0);
    close(sock);
}

TEST_F(SyncTest, ABacklogGoesByCopyWithItsConflictsAndRefusals) {
    Journal j(root, "Y1", "R1", 41);
    for (int i = 0; i < 600; i++) j.add_lot();
    // Ticket 300 held already with another content.
    db.query("INSERT INTO kestavo.lots (site, scale, ticket, time, local_time, run, lot, head, calves, calf_weight,"
             " weight_before_shrinkage, shrinkage_rate, shrinkage_taken, weight, average, draft_weights)"
             " VALUES ('Y1', 'R1', 300, now(), now(), 1, 1, 1, 0, 0, 1, 0, false, 1, 1, '{1}')");
    {
        Sync s;
        s.start(j, db.conninfo());
        EXPECT_TRUE(until([&] { return db.value("SELECT count(*) FROM kestavo.conflicts") == "1"; }))
            << testshell::read_file(j.dir + ".err");
        EXPECT_EQ(count(db, "lots", j), 600u);
        EXPECT_EQ(s.stop(), 0);
    }
    // Then, the sync stopped, a backlog with a lot the database refuses.
    journal::LotRecord empty = j.lots[10];
    empty.head = 0;
    j.add_lot(empty); // ticket 601
    for (int i = 0; i < 599; i++) j.add_lot();
    Sync s;
    s.start(j, db.conninfo());
    EXPECT_TRUE(until([&] { return count(db, "lots", j) == 1199 && db.value("SELECT count(*) FROM kestavo.conflicts") == "2"; }))
        << count(db, "lots", j) << "\n" << testshell::read_file(j.dir + ".err");
    EXPECT_EQ(db.value("SELECT string_agg(key || ':' || (database IS NULL), ',' ORDER BY key) FROM kestavo.conflicts"),
              "300:false,601:true");
    EXPECT_EQ(db.value("SELECT weight FROM kestavo.lots WHERE ticket = 300"), "1"); // kept as it was
    std::vector<std::string> want = expected(j), have = held(db, j);
    want.erase(want.begin() + 600); // the refused one
    want.erase(want.begin() + 299); // the one held before
    have.erase(have.begin() + 299);
    EXPECT_EQ(have, want);
    j.add_lot();
    EXPECT_TRUE(until([&] { return count(db, "lots", j) == 1200; }));
    EXPECT_EQ(s.stop(), 0);
}

} // namespace

// The office's two programs reach the database one way: every --db given
// is checked for a password, and a database that cannot be reached is the
// same line and status from both.
TEST(OfficeCommandLine, APasswordInAnyConninfoIsRefusedByBothPrograms) {
    const std::string programs[] = {std::string(KESTAVO_SYNC) + " --init", std::string(KESTAVO_REPORT)};
    const char *dbs[] = {
        "--db 'host=/tmp password=secret'",
        "--db 'postgresql://scale:secret@office/kestavo'",
        "--db 'host=/tmp password=secret' --db 'host=/tmp'",
        "--db 'host=/tmp' --db=postgresql://scale:secret@office/kestavo",
    };
    for (const std::string &program : programs)
        for (const char *db : dbs) {
            SCOPED_TRACE(program + " " + db);
            int status = -1;
            const std::string out = testshell::shell(program + " " + db + " 2>&1", &status);
            EXPECT_EQ(status, 2);
            EXPECT_NE(out.find("~/.pgpass"), std::string::npos) << out;
            EXPECT_NE(out.find("PGPASSFILE"), std::string::npos) << out;
            EXPECT_EQ(out.find("secret"), std::string::npos) << out;
        }
}

TEST(OfficeCommandLine, ADatabaseThatCannotBeReachedIsStatusTwoFromBothPrograms) {
    const std::pair<std::string, const char *> programs[] = {{std::string(KESTAVO_SYNC) + " --init", "kestavo-sync"},
                                                             {std::string(KESTAVO_REPORT), "kestavo-report"}};
    for (const auto &[program, name] : programs) {
        int status = -1;
        const std::string out =
            testshell::shell(program + " --db 'host=/nonexistent/socket/folder dbname=x' 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 2) << name;
        EXPECT_TRUE(out.starts_with(std::string(name) + ": cannot reach the database: ")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// Each office program gives the server its own name: the server's log of
// the connections says which program each was.
TEST(OfficeCommandLine, EachProgramNamesItselfToTheServer) {
    std::string why;
    if (!testpg::available(&why)) GTEST_SKIP() << "no PostgreSQL server for these tests: " << why;
    testpg::Server db;
    ASSERT_TRUE(db.start({"log_connections=on"})) << db.log();
    int status = -1;
    testshell::shell(std::string(KESTAVO_SYNC) + " --init --db " + testshell::quote(db.conninfo()), &status);
    EXPECT_EQ(status, 0);
    testshell::shell(std::string(KESTAVO_REPORT) + " --db " + testshell::quote(db.conninfo()) + " >/dev/null", &status);
    EXPECT_EQ(status, 0);
    const std::string log = db.log();
    EXPECT_NE(log.find("application_name=kestavo-sync"), std::string::npos) << log;
    EXPECT_NE(log.find("application_name=kestavo-report"), std::string::npos) << log;
}
