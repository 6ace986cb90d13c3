// kestavo-ticket printing to a CUPS queue: a cupsd of the test's own in a
// temporary folder, on a socket of its own, with a queue whose device is
// a file (never the machine's CUPS). Its PPD passes PDF through unchanged,
// so the file holds the job's PDF byte for byte.
#include "journal/tickets.h"
#include "tests/ticket/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef KESTAVO_CUPS
namespace {

using namespace tickettest;

// Runs kestavo-ticket as a child process against a private cupsd and checks when a ticket counts
// as printed. Cupsd configures and starts the daemon and adds a queue; the tests write lots, begin
// the ticket log and start a follower that finds its server through CUPS_SERVER. What happens is
// read from outside: the follower's error file, the daemon's log, the `printed` events of the
// ticket log and the file the queue writes. All of it arrives late, so the tests poll with
// wait_for before they assert.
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

// `d` stands first because `sock` and `out` are built from its path. The destructor's body runs
// before the members are destroyed, so the daemon has exited by the time its folder is given up.
struct Cupsd {
    TempDir d;
    std::string sock = d.path + "/cups.sock", out = d.path + "/printed";
    pid_t pid = -1;

    // False when the socket never appears, which is also how a failed exec shows, or when lpadmin
    // fails; the callers then print the daemon's error log.
    bool start() {
        for (const char *sub : {"etc", "spool", "cache", "state", "tmp", "log"})
            std::filesystem::create_directory(d.path + "/" + sub);
        ::chmod(d.path.c_str(), 0755);
        ::chmod((d.path + "/tmp").c_str(), 01777);
        // The only Listen is the socket in the folder, so no TCP port is taken. The policy allows
        // every operation without a login, which lets admin() change queues with no password
        // prompt.
        write_file(d.path + "/etc/cupsd.conf", "Listen " + sock +
                                                   "\nLogLevel warn\nWebInterface No\n"
                                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                   "    Allow all\n  </Limit>\n</Policy>\n");
        // Each directory and log is pointed into the folder, as in "ServerRoot <folder>/etc"; one
        // left out would fall back to the system's own path.
        std::string files;
        for (const auto &[key, sub] : {std::pair{"ServerRoot", "/etc"}, {"RequestRoot", "/spool"},
                                       {"CacheDir", "/cache"}, {"StateDir", "/state"}, {"TempDir", "/tmp"},
                                       {"AccessLog", "/log/access_log"}, {"ErrorLog", "/log/error_log"},
                                       {"PageLog", "/log/page_log"}, {"Printcap", "/printcap"}})
            files += std::string(key) + " " + d.path + sub + "\n";
        // CUPS refuses file: devices unless FileDevice is on, and the queue added below has one.
        write_file(d.path + "/etc/cups-files.conf", files + "FileDevice Yes\n");
        write_file(d.path + "/pass.ppd", ppd);
        write_file(out, "");
        ::chmod(out.c_str(), 0666); // the backend runs as the lp user
        // -f keeps cupsd in the foreground, so `pid` is the daemon itself and the destructor can
        // stop it. A child whose exec fails leaves by _exit, without running the test program's
        // own cleanup.
        pid = ::fork();
        if (pid == 0) {
            ::execlp("cupsd", "cupsd", "-f", "-c", (d.path + "/etc/cupsd.conf").c_str(), "-s",
                     (d.path + "/etc/cups-files.conf").c_str(), nullptr);
            ::_exit(127);
        }
        if (!wait_for(d.path, [&] { return std::filesystem::exists(sock); })) return false;
        // -E after -p enables the queue and lets it accept jobs; before -p it would ask for
        // encryption instead.
        return admin("lpadmin -p tickets -E -v file://" + out + " -P " + d.path + "/pass.ppd");
    }
    // CUPS_SERVER is set for this one command line, so the tools reach the test's daemon whatever
    // the test's own environment holds at the time.
    bool admin(const std::string &command) {
        const std::string line = "CUPS_SERVER=" + sock + " " + command + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    // The check matters when start() never forked: kill with the initial -1 would signal every
    // process the user may signal.
    ~Cupsd() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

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
    // Stopped before the follower starts, so both tickets are sure to find the queue closed.
    ASSERT_TRUE(cups.admin("cupsdisable tickets"));

    TempDir j;
    const std::string dir = j.path + "/journal";
    std::filesystem::create_directory(dir);
    write_lots(dir, {lot({1000}), lot({2000, 2100}, 0, 0, 0, false, 1, 2)});
    begin_log(dir);
    ::setenv("CUPS_SERVER", cups.sock.c_str(), 1);
    Process follower;
    // The child takes its environment when it starts, so CUPS_SERVER is needed only around this
    // call.
    start(follower, dir + " --site " + site_file(j.path) + " --printer cups:tickets", j.path + "/err");
    ::unsetenv("CUPS_SERVER");
    ASSERT_TRUE(wait_for(j.path, [&] {
        return read_file(j.path + "/err").find("the CUPS queue tickets is stopped; 2 waiting") != std::string::npos;
    })) << read_file(j.path + "/err");
    EXPECT_EQ(printed(dir), 0u);

    ASSERT_TRUE(cups.admin("cupsenable tickets"));
    ASSERT_TRUE(wait_for(dir, [&] { return printed(dir) == 2; })) << read_file(j.path + "/err");
    journal::TicketsFile f;
    std::string why;
    ASSERT_TRUE(journal::read_tickets(dir, f, &why));
    std::vector<std::string> jobs;
    for (const auto &e : f.events)
        if (e.event == "printed") jobs.push_back(e.job);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0], jobs[1]);
    // atoi gives 0 for text that is not a number, so this also fails on an empty job id.
    for (const auto &job : jobs) EXPECT_GT(std::atoi(job.c_str()), 0) << job;

    // Each job overwrites the device's file: the second ticket is there.
    ASSERT_TRUE(wait_for(cups.d.path, [&] {
        // Both the head and the end mark are asked for, since the file may be read while it is
        // still being written.
        const std::string pdf = read_file(cups.out);
        return pdf.starts_with("%PDF") && pdf.find("%%EOF") != std::string::npos;
    }));
    ASSERT_EQ(std::system(("pdftotext -layout " + cups.out + " " + j.path + "/text").c_str()), 0);
    const std::string text = collapsed(read_file(j.path + "/text"));
    EXPECT_NE(text.find("\nR2-000002\n"), std::string::npos) << text;
    // Only lot 2 has a second draft, so this line cannot come from the first ticket.
    EXPECT_NE(text.find("Draft 2 2100 lb KEYED"), std::string::npos) << text;
}

// A queue is not a printer: a job queued to a device that cannot be reached
// is no ticket printed. It is followed, cancelled, and recorded as unsent,
// so the board goes on showing it owed; a queue the server does not have is
// refused at the start.
TEST(TicketCups, AJobIsPrintedOnlyOnceCompleted) {
    if (std::system("command -v cupsd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cupsd (Debian package cups)";
    Cupsd cups;
    ASSERT_TRUE(cups.start()) << read_file(cups.d.path + "/log/error_log");
    // Binding with port 0 lets the kernel choose a free one, getsockname tells which, and closing
    // the socket leaves nothing there to accept a connection.
    const int port = [] { // a port nobody listens on
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(fd);
        return int(ntohs(a.sin_port));
    }();
    ASSERT_TRUE(cups.admin("lpadmin -p away -E -v socket://127.0.0.1:" + std::to_string(port) + " -P " + cups.d.path +
                           "/pass.ppd"));
    TempDir j;
    const std::string dir = j.path + "/journal";
    std::filesystem::create_directory(dir);
    write_lots(dir, {lot({1000})});
    begin_log(dir);
    ::setenv("CUPS_SERVER", cups.sock.c_str(), 1);
    std::string err;
    // An unknown queue ends the program at once with status 2, unlike a stopped queue or an absent
    // server, which are waited for.
    EXPECT_EQ(run(dir + " --site " + site_file(j.path) + " --printer cups:nosuch", &err), 2);
    EXPECT_EQ(err, "kestavo-ticket: CUPS at " + cups.sock + " has no queue \"nosuch\" (lpstat -p lists them)\n");
    Process follower;
    start(follower, dir + " --site " + site_file(j.path) + " --printer cups:away", j.path + "/err");
    // The job queued, its device tried and not reached: no ticket printed.
    ASSERT_TRUE(wait_for(cups.d.path, [&] {
        return read_file(cups.d.path + "/log/error_log").find("may not exist or is unavailable") != std::string::npos;
    })) << read_file(j.path + "/err");
    // That something does not happen cannot be polled for: the pause gives a wrong `printed` line
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(printed(dir), 0u);
    follower.kill(SIGTERM); // gives the job up, and cancels it so that it cannot print unrecorded later
    EXPECT_EQ(follower.wait(), 0);
    // lpstat lists the queue's open jobs, so empty output means the job is gone. The single quotes
    // leave $(...) to the inner shell, which has the CUPS_SERVER that admin() sets.
    EXPECT_TRUE(cups.admin("sh -c 'test -z \"$(lpstat -o away)\"'")) << "the job is still queued";
    ::unsetenv("CUPS_SERVER");
    // Read after the follower has exited, so nothing more can be added to the log between the
    // checks.
    journal::TicketsFile f;
    std::string why;
    ASSERT_TRUE(journal::read_tickets(dir, f, &why));
    EXPECT_EQ(printed(dir), 0u);
    EXPECT_EQ(journal::pending_prints(f, {1}).size(), 1u); // the board shows it waiting
    EXPECT_NE(read_file(j.path + "/err").find("given up: kestavo-ticket stops"), std::string::npos)
        << read_file(j.path + "/err");
}

// Needs no cupsd, hence no skip: the socket path named is never created. The follower must report
// the ticket as waiting.
TEST(TicketCups, NoServerIsAPrinterAway) {
    TempDir j;
    const std::string dir = j.path + "/journal";
    std::filesystem::create_directory(dir);
    write_lots(dir, {lot({1000})});
    begin_log(dir);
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
