// The site file: a good one read, every kind of fault refused with its line.
#include "site/site.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string good = "# Hartley sale barn\n"
                         "agency = Hartley Livestock Auction #2\n"
                         "location=Hartley, Iowa\r\n"
                         "\n"
                         "  site   =  HLA  \n"
                         "scale = R2\n"
                         "unit = kg\n"
                         "paper = a4\n"
                         "copies = 3\n";

TEST(Site, ReadsEveryKeyWithBlanksCommentsAndCrLf) {
    site::Site s;
    std::string why;
    ASSERT_TRUE(site::parse_site(good, s, &why)) << why;
    EXPECT_EQ(s.agency, "Hartley Livestock Auction #2");
    EXPECT_EQ(s.location, "Hartley, Iowa");
    EXPECT_EQ(s.site, "HLA");
    EXPECT_EQ(s.scale, "R2");
    EXPECT_EQ(s.unit, "kg");
    EXPECT_EQ(s.paper, site::Paper::a4);
    EXPECT_EQ(s.copies, 3);
    // The prefix is the scale, not the site. Six digits is a minimum width, not a limit: 123 is
    // padded to 000123, while 1234567 keeps all seven digits.
    EXPECT_EQ(site::ticket_id(s, 123), "R2-000123");
    EXPECT_EQ(site::ticket_id(s, 1234567), "R2-1234567");
}

TEST(Site, PaperAndCopiesHaveDefaults) {
    site::Site s;
    std::string why;
    ASSERT_TRUE(site::parse_site("agency=A\nlocation=B\nsite=C\nscale=D\nunit=lb\n", s, &why)) << why;
    EXPECT_EQ(s.paper, site::Paper::mm80);
    EXPECT_EQ(s.copies, 2);
}

TEST(Site, FaultsNameTheirLine) {
    const std::string base = "agency=A\nlocation=B\nsite=C\nscale=D\n"; // lines 1-4
    const struct {
        std::string text, why;
    } cases[] = {
        {base + "unit=lb\ncolour=red\n", "line 6: unknown key \"colour\""},
        {base + "unit=lb\nsite=E\n", "line 6: site is given twice (first on line 3)"},
        {base + "unit=g\n", "line 5: unit must be lb or kg (not \"g\")"},
        {base + "unit=lb\npaper=A4\n", "line 6: paper must be 80mm, a4 or letter (not \"A4\")"},
        {base + "unit=lb\ncopies=0\n", "line 6: copies must be 1 to 9 (not \"0\")"},
        {base + "unit=lb\ncopies=10\n", "line 6: copies must be 1 to 9 (not \"10\")"},
        {base + "unit lb\n", "line 5: not a key = value line"},
        {"agency=\n", "line 1: agency is empty"},
        {"agency=A\tB\n", "line 1: agency holds the control character U+0009"},
        {"agency=\xff\n", "line 1: agency is not UTF-8 (byte 1 is 0xFF)"},
        // What is not UTF-8 though a lax check takes it: a surrogate, a
        // byte past F4, overlong forms, a sequence cut short; and what is
        // but does not belong on paper: a C1 control, the direction marks.
        {"agency=A\xed\xa0\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0xED)"},
        {"agency=A\xf5\x80\x80\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0xF5)"},
        {"agency=A\xe0\x80\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0xE0)"},
        {"agency=A\xc0\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0xC0)"},
        {"agency=A\xf4\x90\x80\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0xF4)"},
        {"agency=A\xc3\n", "line 1: agency is not UTF-8 (byte 2 is 0xC3)"},
        {"agency=A\x80\n", "line 1: agency is not UTF-8 (byte 2 is 0x80)"},
        {"location=A\xc2\x85" "B\n", "line 1: location holds the control character U+0085"},
        {"location=A\xe2\x80\xae" "B\n", "line 1: location holds the direction mark U+202E"},
        {"location=A\xe2\x81\xa6" "B\n", "line 1: location holds the direction mark U+2066"},
        {"location=A\xe2\x80\xa8" "B\n", "line 1: location holds the control character U+2028"},
        {"location=A\x7f\n", "line 1: location holds the control character U+007F"},
        {"agency=" + std::string(61, 'x') + "\n", "line 1: agency is longer than 60 bytes"},
        {"agency=" + std::string(30, 'x') + "\xc5\x81\xc3\xb3" "d\xc5\xba" + std::string(25, 'x') + "\n",
         "line 1: agency is longer than 60 bytes"},
        {"scale=../x\n", "line 1: scale must be 1 to 16 letters, digits, - or _ (not \"../x\")"},
        {"site=\n", "line 1: site must be 1 to 16 letters, digits, - or _ (not \"\")"},
        {base, "no unit given"},
        {"", "no agency given"},
    };
    // A fresh Site and message for each case, so that nothing left by one case can make the next
    // pass.
    for (const auto &c : cases) {
        site::Site s;
        std::string why;
        EXPECT_FALSE(site::parse_site(c.text, s, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

TEST(Site, TakesLettersOfAnyLanguageAndAByteOrderMark) {
    site::Site s;
    std::string why;
    // The literal is split after the mark because the "a" of agency would otherwise join the \xbf
    // escape; \x64 is a plain d, written so for the same reason. The last four bytes are one
    // character, so the longest UTF-8 form is covered too.
    ASSERT_TRUE(site::parse_site("\xef\xbb\xbf" "agency=\xc5\x81\xc3\xb3\x64\xc5\xba \xf0\x9f\x90\x84\n"
                                 "location=B\nsite=C\nscale=D\nunit=lb\n",
                                 s, &why))
        << why;
    EXPECT_EQ(s.agency, "\xc5\x81\xc3\xb3\x64\xc5\xba \xf0\x9f\x90\x84");
    EXPECT_FALSE(site::parse_site("agency=A\n\xef\xbb\xbflocation=B\n", s, &why)); // only at the start
}

// A path that is no site file is one line, never a hang, a flood or a crash.
TEST(Site, OnlyABoundedRegularFileIsRead) {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kestavo-site-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/fifo", big = std::string(dir) + "/big";
    // Nobody ever writes to this FIFO, so a reader that opened it in the ordinary blocking way
    // would wait forever and hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 70003 bytes against a limit of 65536, all in one valid comment line, so the size is the only
    // fault to find. The unnamed stream closes at the end of the statement, which puts the bytes
    // on disk before read_site looks.
    std::ofstream(big) << "# " << std::string(70000, 'x') << "\n";
    const struct {
        std::string path, why;
    } cases[] = {
        {dir, std::string(dir) + ": a folder, not a site file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {fifo, fifo + ": not a regular file"},
        {big, big + ": larger than a site file can be (64 KiB)"},
    };
    for (const auto &c : cases) {
        site::Site s;
        std::string why;
        EXPECT_FALSE(site::read_site(c.path, s, &why)) << c.path;
        EXPECT_EQ(why, c.why);
    }
    // rmdir removes only an empty folder, so both files have to go first.
    unlink(fifo.c_str());
    unlink(big.c_str());
    rmdir(dir);
}

TEST(Site, TheFileNamedInItsFaults) {
    char dir[] = "/tmp/kestavo-site-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/site.conf";
    site::Site s;
    std::string why;
    EXPECT_FALSE(site::read_site(path, s, &why));
    EXPECT_EQ(why, path + ": No such file or directory");
    std::ofstream(path) << "unit = stone\n";
    EXPECT_FALSE(site::read_site(path, s, &why));
    // The parser's own message, line number included, comes after the path and a colon.
    EXPECT_EQ(why, path + ": line 1: unit must be lb or kg (not \"stone\")");
    // Opening for output truncates, so the faulty line is replaced, not followed, by the good
    // text.
    std::ofstream(path) << good;
    EXPECT_TRUE(site::read_site(path, s, &why)) << why;
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
