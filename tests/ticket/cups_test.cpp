// kestavo-ticket printing to a CUPS queue: a cupsd of the test's own in a
// temporary folder, on a socket of its own, with a queue whose device is
// a file (never the machine's CUPS). Its PPD passes PDF through unchanged,
// so the file holds the job's PDF byte for byte.
#include "journal/tickets.h"
#include "tests/ticket/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KESTAVO_CUPS
namespace {

using namespace tickettest;

// Both cupsFilter lines name gziptoany at cost 0. It copies a job's data and only unpacks gzip, so
// a PDF or raw job reaches the device without being rendered.
const char *ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASS.PPD"
*Manufacturer: "Test"
*Product: "(Pass)"
*ModelName: "Pass through"
*ShortNickName: "Pass through"
*NickName: "Pass through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

// d is declared first because sock and out are built from its path. Members are destroyed after
// the destructor's body, so the daemon has ended before d goes.
struct Cupsd {
    TempDir d;
    std::string sock = d.path + "/cups.sock", out = d.path + "/printed";
    pid_t pid = -1;

    // True only once the socket exists and lpadmin has made the queue. The folders and both
    // configuration files have to be in place before the fork, as cupsd reads them when it starts.
    bool start() {
        for (const char *sub : {"etc", "spool", "cache", "state", "tmp", "log"})
            std::filesystem::create_directory(d.path + "/" + sub);
        ::chmod(d.path.c_str(), 0755);
        ::chmod((d.path + "/tmp").c_str(), 01777);
        // The policy allows every operation without a login, which lets admin() run lpadmin,
        // cupsdisable and cupsenable unattended.
        write_file(d.path + "/etc/cupsd.conf", "Listen " + sock +
                                                   "\nLogLevel warn\nWebInterface No\n"
                                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                   "    Allow all\n  </Limit>\n</Policy>\n");
        std::string files;
        // Each pair becomes one line, such as CacheDir followed by d.path and /cache, which keeps
        // the daemon's files out of the system's own folders. Only the first entry spells out
        // std::pair; the others take its type.
        for (const auto &[key, sub] : {std::pair{"ServerRoot", "/etc"}, {"RequestRoot", "/spool"},
                                       {"CacheDir", "/cache"}, {"StateDir", "/state"}, {"TempDir", "/tmp"},
                                       {"AccessLog", "/log/access_log"}, {"ErrorLog", "/log/error_log"},
                                       {"PageLog", "/log/page_log"}, {"Printcap", "/printcap"}})
            files += std::string(key) + " " + d.path + sub + "\n";
        // Without FileDevice, cupsd refuses a queue whose device is a file: address, and the
        // lpadmin call below would fail.
        write_file(d.path + "/etc/cups-files.conf", files + "FileDevice Yes\n");
        write_file(d.path + "/pass.ppd", ppd);
        write_file(out, "");
        ::chmod(out.c_str(), 0666); // the backend runs as the lp user
        // With -f cupsd stays in the foreground, so pid is the daemon itself and the destructor
        // can signal it. If exec fails the child leaves with 127, no socket appears and the wait
        // below fails.
        pid = ::fork();
        if (pid == 0) {
            ::execlp("cupsd", "cupsd", "-f", "-c", (d.path + "/etc/cupsd.conf").c_str(), "-s",
                     (d.path + "/etc/cups-files.conf").c_str(), nullptr);
            ::_exit(127);
        }
        if (!wait_for(d.path, [&] { return std::filesystem::exists(sock); })) return false;
        return admin("lpadmin -p tickets -E -v file://" + out + " -P " + d.path + "/pass.ppd");
    }
    // The variable is set for this one command, not for the test process. Output is thrown away,
    // so the exit status is all the caller learns.
    bool admin(const std::string &command) {
        const std::string line = "CUPS_SERVER=" + sock + " " + command + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    // pid is still -1 if start() never forked, and kill(-1) would signal every process the user
    // may signal.
    ~Cupsd() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Reads the log afresh on each call, so it can be polled from wait_for.
size_t printed(const std::string &dir) {
    journal::TicketsFile f;
    std::string why;
    journal::read_tickets(dir, f, &why);
    size_t n = 0;
    for (const auto &e : f.events) n += e.event == "printed";
    return n;
}

TEST(TicketCups, AStoppedQueueWaitsThenTakesEachTicketAsAJob) {
    if (std::system("command -v cupsd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cupsd (Debian package cups)";
    Cupsd cups;
    ASSERT_TRUE(cups.start()) << read_file(cups.d.path + "/log/error_log");
    // Stopped before the follower starts, so that no ticket can go through early.
    ASSERT_TRUE(cups.admin("cupsdisable tickets"));

    TempDir j;
    const std::string dir = j.path + "/journal";
    std::filesystem::create_directory(dir);
    write_lots(dir, {lot({1000}), lot({2000, 2100}, 0, 0, 0, false, 1, 2)});
    ::setenv("CUPS_SERVER", cups.sock.c_str(), 1);
    Process follower;
    // Started between setenv and unsetenv so that the follower inherits the test's socket.
    start(follower, dir + " --site " + site_file(j.path) + " --printer cups:tickets", j.path + "/err");
    ::unsetenv("CUPS_SERVER");
    ASSERT_TRUE(wait_for(j.path, [&] {
        return read_file(j.path + "/err").find("the CUPS queue tickets is stopped; 2 waiting") != std::string::npos;
    })) << read_file(j.path + "/err");
    // Means something only after the message above, which shows the follower had found both
    // tickets and held them.
    EXPECT_EQ(printed(dir), 0u);

    ASSERT_TRUE(cups.admin("cupsenable tickets"));
    ASSERT_TRUE(wait_for(dir, [&] { return printed(dir) == 2; })) << read_file(j.path + "/err");
    journal::TicketsFile f;
    std::string why;
    ASSERT_TRUE(journal::read_tickets(dir, f, &why));
    std::vector<std::string> jobs;
    for (const auto &e : f.events)
        if (e.event == "printed") jobs.push_back(e.job);
    // An ASSERT, because jobs[0] and jobs[1] are indexed next.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0], jobs[1]);
    // atoi gives 0 for text that is not a number, so an empty or worded job fails here.
    for (const auto &job : jobs) EXPECT_GT(std::atoi(job.c_str()), 0) << job;

    // Each job overwrites the device's file: the second ticket is there.
    ASSERT_TRUE(wait_for(cups.d.path, [&] {
        // A file still being written can have the header without the end marker, and pdftotext
        // reads it next.
        const std::string pdf = read_file(cups.out);
        return pdf.starts_with("%PDF") && pdf.find("%%EOF") != std::string::npos;
    }));
    ASSERT_EQ(std::system(("pdftotext -layout " + cups.out + " " + j.path + "/text").c_str()), 0);
    const std::string text = collapsed(read_file(j.path + "/text"));
    // The newlines on both sides require the ticket number to stand alone on its line.
    EXPECT_NE(text.find("\nR2-000002\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Draft 2 2100 lb KEYED"), std::string::npos) << text;
}

// Nothing listens on no.sock, so this runs without cupsd installed and needs no skip.
TEST(TicketCups, NoServerIsAPrinterAway) {
    TempDir j;
    const std::string dir = j.path + "/journal";
    std::filesystem::create_directory(dir);
    write_lots(dir, {lot({1000})});
    ::setenv("CUPS_SERVER", (j.path + "/no.sock").c_str(), 1);
    Process follower;
    start(follower, dir + " --site " + site_file(j.path) + " --printer cups:tickets", j.path + "/err");
    ::unsetenv("CUPS_SERVER");
    ASSERT_TRUE(wait_for(j.path, [&] {
        return read_file(j.path + "/err").find("printer away: the CUPS server " + j.path + "/no.sock cannot be reached; 1 waiting") !=
               std::string::npos;
    })) << read_file(j.path + "/err");
}

} // namespace
#endif
