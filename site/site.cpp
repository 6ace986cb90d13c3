// site.cpp - the site file read strictly.
#include "site/site.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace site {

namespace {

constexpr size_t max_text = 60;

std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Well-formed UTF-8 without control characters.
bool is_text(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        if (n == 1 && (c < 0x20 || c == 0x7f)) return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        if (n == 2 && c < 0xc2) return false; // overlong
        i += n;
    }
    return true;
}

bool is_code(const std::string &s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

} // namespace

const char *paper_name(Paper p) {
    switch (p) {
    case Paper::a4: return "a4";
    case Paper::letter: return "letter";
    case Paper::mm80: break;
    }
    return "80mm";
}

bool parse_site(const std::string &text, Site &s, std::string *why) {
    s = Site{};
    std::map<std::string, size_t> seen; // key -> its line
    std::istringstream in(text);
    std::string line;
    size_t n = 0;
    auto fail = [&](const std::string &what) {
        *why = "line " + std::to_string(n) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        n++;
        if (line.ends_with('\r')) line.pop_back();
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("not a key = value line");
        const std::string key = trimmed(t.substr(0, eq)), value = trimmed(t.substr(eq + 1));
        if (auto was = seen.find(key); was != seen.end())
            return fail(key + " is given twice (first on line " + std::to_string(was->second) + ")");
        seen[key] = n;
        if (key == "agency" || key == "location") {
            if (value.empty()) return fail(key + " is empty");
            if (!is_text(value)) return fail(key + " is not UTF-8 text without control characters");
            if (value.size() > max_text) return fail(key + " is longer than " + std::to_string(max_text) + " bytes");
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
            if (value.size() != 1 || value[0] < '1' || value[0] > '9')
                return fail("copies must be 1 to 9 (not \"" + value + "\")");
            s.copies = value[0] - '0';
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    for (const char *key : {"agency", "location", "site", "scale", "unit"})
        if (!seen.count(key)) {
            *why = std::string("no ") + key + " given";
            return false;
        }
    return true;
}

bool read_site(const std::string &path, Site &s, std::string *why) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *why = path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) {
        *why = path + ": cannot be read";
        return false;
    }
    if (!parse_site(text, s, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}

std::string ticket_id(const Site &s, long number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06ld", number);
    return s.scale + "-" + digits;
}

} // namespace site
