// site.cpp - the site file read strictly.
#include "site/site.h"

#include "cli/text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace site {

namespace {

constexpr size_t max_text = 60;
constexpr long long max_file = 64 * 1024; // a site file is a few lines

// Strips only spaces and tabs, so a carriage return survives; parse_site has to remove that itself
// before calling this.
std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The cast matters because isalnum is undefined for a negative char, which a UTF-8 byte can be
// where char is signed. An empty value fails here, so a bare "site =" is refused.
bool is_code(const std::string &s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

} // namespace

// These spellings must stay in step with the ones parse_site accepts. mm80 leaves the switch for
// the final return, so a value outside the enum also yields "80mm".
const char *paper_name(Paper p) {
    switch (p) {
    case Paper::a4: return "a4";
    case Paper::letter: return "letter";
    case Paper::mm80: break;
    }
    return "80mm";
}

// Starts from a default Site and stores each value as its line is accepted, so a failure midway
// leaves `s` partly filled.
bool parse_site(const std::string &text, Site &s, std::string *why) {
    s = Site{};
    std::map<std::string, size_t> seen; // key -> its line
    std::istringstream in(text);
    std::string line;
    size_t n = 0;
    // Captures `n` by reference, so the message names the line being read at the time of the call.
    auto fail = [&](const std::string &what) {
        *why = "line " + std::to_string(n) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the numbers match what an editor
        // shows.
        n++;
        // A byte-order mark, as some editors put at a UTF-8 file's start.
        if (n == 1 && line.starts_with("\xef\xbb\xbf")) line.erase(0, 3);
        // With CR LF line ends getline leaves the CR; kept, it would turn "kg" into "kg\r" and
        // fail the unit comparison.
        if (line.ends_with('\r')) line.pop_back();
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        // Only the first = splits the line, so "location = A=B" gives the value "A=B".
        const size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("not a key = value line");
        const std::string key = trimmed(t.substr(0, eq)), value = trimmed(t.substr(eq + 1));
        if (auto was = seen.find(key); was != seen.end())
            return fail(key + " is given twice (first on line " + std::to_string(was->second) + ")");
        seen[key] = n;
        if (key == "agency" || key == "location") {
            if (const std::string fault = cli::text_fault(value, max_text); !fault.empty())
                return fail(key + " " + fault);
            (key == "agency" ? s.agency : s.location) = value;
        } else if (key == "site" || key == "scale") {
            if (!is_code(value)) return fail(key + " must be 1 to 16 letters, digits, - or _ (not \"" + value + "\")");
            (key == "site" ? s.site : s.scale) = value;
        } else if (key == "unit") {
            if (value != "lb" && value != "kg") return fail("unit must be lb or kg (not \"" + value + "\")");
            s.unit = value;
        } else if (key == "paper") {
            if (value == "80mm") s.paper = Paper::mm80;
            else if (value == "a4") s.paper = Paper::a4;
            else if (value == "letter") s.paper = Paper::letter;
            else return fail("paper must be 80mm, a4 or letter (not \"" + value + "\")");
        } else if (key == "copies") {
            // Exactly one character is allowed, so "10", "02" and "+3" are refused and the
            // subtraction below gives 1 to 9.
            if (value.size() != 1 || value[0] < '1' || value[0] > '9')
                return fail("copies must be 1 to 9 (not \"" + value + "\")");
            s.copies = value[0] - '0';
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    // Looks in `seen` rather than at the fields, since unit defaults to "lb" and would look given.
    // paper and copies are left out and keep their defaults.
    for (const char *key : {"agency", "location", "site", "scale", "unit"})
        if (!seen.count(key)) {
            *why = std::string("no ") + key + " given";
            return false;
        }
    return true;
}

bool read_site(const std::string &path, Site &s, std::string *why) {
    // Only a regular file of a few lines: a folder, a FIFO or /dev/zero
    // named by mistake is one clear line, never a hang or a flood.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat st {};
    // The first fault ends or skips the reading loop, so success and failure share the one close
    // below.
    const char *fault = nullptr;
    if (::fstat(fd, &st) != 0) fault = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) fault = "a folder, not a site file";
    else if (!S_ISREG(st.st_mode)) fault = "not a regular file";
    char buf[4096];
    while (!fault) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fault = std::strerror(errno);
        if (got <= 0) break;
        text.append(buf, size_t(got));
        // Counts bytes actually read: 65536 pass, 65537 do not, and text overshoots the limit by
        // at most one buffer.
        if (text.size() > size_t(max_file)) fault = "larger than a site file can be (64 KiB)";
    }
    ::close(fd);
    if (fault) {
        *why = path + ": " + fault;
        return false;
    }
    if (!parse_site(text, s, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}

// Six is a minimum width: 123 becomes "000123", while 1234567 is kept whole. The buffer holds any
// 64-bit long.
std::string ticket_id(const Site &s, long number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06ld", number);
    return s.scale + "-" + digits;
}

} // namespace site
