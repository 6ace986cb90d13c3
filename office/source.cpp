// source.cpp - a journal's file read on from an offset.
#include "office/source.h"

#include "folder/file.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace office {

namespace {

// The most read at once, and so the longest line taken: a line longer
// than this is no record of a journal and is passed over.
constexpr size_t chunk = 4u << 20;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The file at `path` opened with the folder's one opener: a FIFO, a device
// or a folder in its place is refused at once, never waited on.
Read open_regular(const std::string &path, Fd &f, struct stat &st, std::string *why) {
    f.fd = folder::open_file(path, why, &st);
    if (f.fd >= 0) return Read::ok;
    return errno == ENOENT ? Read::missing : Read::unreadable;
}

// Up to `n` bytes at `at` in place of `out`'s; false on an I/O error.
bool read_at(int fd, long long at, size_t n, std::string &out) {
    out.clear();
    return folder::read_at(fd, at, (long long)n, out) >= 0;
}

// The header's line read and understood: false with `why` when it is not
// this file's.
bool take_header(Source &s, const std::string &line, std::string *why) {
    const std::string text = line + "\n";
    if (s.table == &lots_table) {
        journal::LotsFile f;
        if (!journal::parse_lots(text, f, why)) return false;
        s.form = f.form;
        s.chained = f.chain.chained;
    } else if (s.table == &ticket_events_table) {
        journal::TicketsFile f;
        if (!journal::parse_tickets(text, f, why)) return false;
        s.chained = f.chain.chained;
    } else if (s.table == &events_table) {
        journal::EventsFile f;
        if (!journal::parse_events(text, f, why)) return false;
        s.chained = f.chain.chained;
    } else if (s.table == &tag_reads_table) {
        eid::TagsFile f;
        if (!eid::parse_tags(text, f, why)) return false;
        s.chained = f.chain.chained;
    } else {
        journal::ZeroFile f;
        if (!journal::parse_zero(text, f, why)) return false;
        s.chained = f.chain.chained;
    }
    s.header = text;
    return true;
}

// One line (without its line end), number `number`, made a row; false with
// `why` when it does not parse.
bool take_line(const Source &s, const std::string &line, long number, Row &row, std::string *why) {
    // A chained line's last field is its hash, sent with its row.
    std::string text = line, hash;
    if (s.chained && !journal::split_hash(line, text, hash)) {
        *why = "it has no hash";
        return false;
    }
    if (s.table == &lots_table) {
        std::vector<std::string> fields;
        if (!journal::split_csv(text, fields)) {
            *why = "its quoting is broken";
            return false;
        }
        journal::LotRecord r;
        if (!journal::parse_lot(fields, r, why, s.form)) return false;
        row = lot_row(r, r.ticket > 0 ? r.ticket : number - 1, s.site, s.scale, hash);
    } else if (s.table == &ticket_events_table) {
        journal::TicketsFile f;
        if (!journal::parse_tickets(s.header + line + "\n", f, why)) return false;
        if (f.events.size() != 1) {
            *why = f.bad.empty() ? "not a whole event" : f.bad[0].second;
            return false;
        }
        row = event_row(f.events[0], s.site, s.scale, hash);
    } else if (s.table == &events_table) {
        journal::EventsFile f;
        if (!journal::parse_events(s.header + line + "\n", f, why)) return false;
        if (f.records.size() != 1) {
            *why = !f.bad.empty() ? f.bad[0].second : f.torn_why;
            return false;
        }
        row = event_log_row(f.records[0], s.site, s.scale, hash);
    } else if (s.table == &tag_reads_table) {
        eid::TagsFile f;
        if (!eid::parse_tags(s.header + line + "\n", f, why)) return false;
        if (f.records.size() != 1) {
            *why = !f.bad.empty() ? f.bad[0].second : f.torn_why;
            return false;
        }
        row = tag_row(f.records[0], number, s.site, s.scale, hash);
    } else {
        journal::ZeroFile f;
        if (!journal::parse_zero(s.header + line + "\n", f, why)) return false;
        if (f.records.size() != 1) {
            *why = !f.bad.empty() ? f.bad[0].second : f.torn_why;
            return false;
        }
        row = zero_row(f.records[0], s.site, s.scale, hash);
    }
    row.journal = line;
    return true;
}

} // namespace

Read read_on(Source &s, size_t most, std::vector<Row> &rows, const BadLine &bad, std::string *why) {
    Fd f;
    struct stat st {};
    const Read opened = open_regular(s.path, f, st, why);
    if (opened != Read::ok) return opened;
    if (s.opened && (st.st_dev != s.dev || st.st_ino != s.ino)) return Read::replaced;
    if (st.st_size < s.offset) return Read::replaced;
    std::string buf;
    if (s.offset > 0) {
        // The line before the offset still ends there: the file was not
        // rewritten in place.
        if (!read_at(f.fd, s.offset - 1, 1, buf)) {
            *why = std::strerror(errno);
            return Read::unreadable;
        }
        if (buf != "\n") return Read::replaced;
    }
    s.opened = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    if (st.st_size == s.offset) return Read::ok;
    fdatasync(f.fd);
    if (s.header.empty() && s.offset > 0) {
        // Read on from a position another run reached: the header first.
        if (!read_at(f.fd, 0, std::min<long long>(s.offset, 65536), buf)) {
            *why = std::strerror(errno);
            return Read::unreadable;
        }
        const size_t end = buf.find('\n');
        if (end == std::string::npos || !take_header(s, buf.substr(0, end), why)) {
            if (end == std::string::npos) *why = "its header is not whole";
            return Read::unreadable;
        }
    }
    size_t taken = 0;
    while (taken < most && s.offset < st.st_size) {
        if (!read_at(f.fd, s.offset, chunk, buf)) {
            *why = std::strerror(errno);
            return Read::unreadable;
        }
        size_t at = 0;
        for (;;) {
            const size_t end = buf.find('\n', at);
            if (end == std::string::npos) break;
            const std::string line = buf.substr(at, end - at);
            at = end + 1;
            const long number = ++s.lines;
            const long long line_end = s.offset + (long long)at;
            if (number == 1 && s.header.empty()) {
                if (!take_header(s, line, why)) {
                    s.lines = 0;
                    return Read::unreadable;
                }
                continue;
            }
            Row row;
            std::string wrong;
            if (take_line(s, line, number, row, &wrong)) {
                row.end = line_end;
                rows.push_back(std::move(row));
                taken++;
            } else {
                bad(number, wrong);
            }
            if (taken >= most) break;
        }
        if (at == 0) {
            if (buf.size() < chunk) break; // the last line is not whole yet
            // A line longer than any record: passed over up to its end.
            long long skip = s.offset + (long long)buf.size();
            for (;;) {
                if (!read_at(f.fd, skip, chunk, buf)) {
                    *why = std::strerror(errno);
                    return Read::unreadable;
                }
                const size_t end = buf.find('\n');
                if (end != std::string::npos) {
                    bad(++s.lines, "longer than " + std::to_string(chunk >> 20) + " MiB");
                    s.offset = skip + (long long)end + 1;
                    break;
                }
                if (buf.size() < chunk) return Read::ok; // not whole yet
                skip += (long long)buf.size();
            }
            continue;
        }
        s.offset += (long long)at;
    }
    return Read::ok;
}

bool holds(const std::string &path, long long offset, const std::string &line_sha256, long &lines) {
    lines = 0;
    if (offset == 0) return true;
    Fd f;
    struct stat st {};
    std::string why, buf;
    if (open_regular(path, f, st, &why) != Read::ok || st.st_size < offset) return false;
    // The line that ends at `offset`: back from there to the line end before it.
    std::string line;
    for (long long window = 4096;; window *= 2) {
        const long long from = std::max(0LL, offset - window);
        if (!read_at(f.fd, from, size_t(offset - from), buf) || buf.size() != size_t(offset - from)) return false;
        if (buf.empty() || buf.back() != '\n') return false;
        const size_t before = buf.size() >= 2 ? buf.rfind('\n', buf.size() - 2) : std::string::npos;
        if (before != std::string::npos) {
            line = buf.substr(before + 1, buf.size() - before - 2);
            break;
        }
        if (from == 0) {
            line = buf.substr(0, buf.size() - 1);
            break;
        }
        if (window > (64LL << 20)) return false;
    }
    if (sha256_hex(line) != line_sha256) return false;
    for (long long at = 0; at < offset; at += (long long)chunk) {
        if (!read_at(f.fd, at, size_t(std::min<long long>(chunk, offset - at)), buf)) return false;
        lines += long(std::count(buf.begin(), buf.end(), '\n'));
    }
    return true;
}

void restart(Source &s, long long offset, long lines) {
    s.opened = false;
    s.header.clear();
    s.offset = offset;
    s.lines = lines;
}

long long lines_after(const Source &s) {
    Fd f;
    struct stat st {};
    std::string why, buf;
    if (open_regular(s.path, f, st, &why) != Read::ok) return 0;
    long long n = 0;
    for (long long at = s.offset; at < st.st_size; at += (long long)chunk) {
        if (!read_at(f.fd, at, chunk, buf) || buf.empty()) break;
        n += std::count(buf.begin(), buf.end(), '\n');
    }
    return n;
}

} // namespace office
