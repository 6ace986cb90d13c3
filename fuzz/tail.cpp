// tail.cpp - fuzz_tail: a journal file read on from an offset, as the
// followers read keys.log, lots.csv and tickets.log, while it is appended
// to, cut shorter, replaced and removed in any order.
//
// Input: the line limit (1 to 64 bytes) and the slice (above it), then
// operations of a byte each: 0 append the next 0 to 63 bytes, 1 read, 2 cut
// the file to a share of its size (then read), 3 replace it by a new file
// of the next 0 to 63 bytes, 4 remove it. At the end it is read until
// nothing more comes. A model holds the file's bytes and what was handed
// since the last start. Checked at each read:
//  - `missing` exactly when there is no file;
//  - whole lines only, at most a slice, and what was handed since the last
//    start the file's own first bytes, `offset()` its length: a follower
//    never takes a line twice, nor one that is not the file's;
//  - read again from the start only after the file was cut, replaced or
//    removed (never for lines appended), and always when what was handed is
//    no longer the file's;
//  - nothing whole waits after a read that is not `behind`;
//  - refused only for a line longer than the limit, and at the end every
//    whole line has been handed unless one was.
#include "folder/tail.h"

#include "fuzz/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string folder_path;

struct Model {
    std::string path, content, handed;
    bool exists = false;
    bool changed = false;  // cut, replaced or removed since the last read
    bool long_line = false;
    size_t longest = 0, slice = 0;
};

void write_file(const std::string &path, const std::string &bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0)
        fuzz::broken_on("the test cannot write its file", path);
}

// A line at or after `from`, whole or still being written, longer than the limit.
bool line_too_long(const Model &m, size_t from) {
    for (size_t at = from; at < m.content.size();) {
        const size_t end = m.content.find('\n', at);
        const size_t length = (end == std::string::npos ? m.content.size() : end) - at;
        if (length > m.longest) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// Read once and check; false when nothing more comes.
bool read(folder::Tail &tail, Model &m) {
    std::string lines, why;
    const folder::Tail::Read r = tail.read(lines, &why);
    const std::string state = "file: " + m.content + "\nhanded: " + m.handed;
    if ((r == folder::Tail::Read::missing) != !m.exists) fuzz::broken_on("missing is not whether there is a file", state);
    if (r == folder::Tail::Read::missing) return false;
    if (r == folder::Tail::Read::refused) { // what changed is still owed
        if (!line_too_long(m, 0)) fuzz::broken_on(("refused with no line too long: " + why).c_str(), state);
        m.long_line = true;
        return false;
    }
    const bool changed = m.changed;
    m.changed = false;
    const bool again = m.content.compare(0, m.handed.size(), m.handed) != 0;
    if (r == folder::Tail::Read::restarted) {
        if (!changed) fuzz::broken_on("read from the start again after appends alone", state);
        m.handed.clear();
    } else if (again) {
        fuzz::broken_on("what was handed is no longer the file's, and it was not read again", state);
    }
    if (!lines.empty() && (lines.back() != '\n' || lines.size() > m.slice)) fuzz::broken_on("not whole lines of a slice", lines);
    m.handed += lines;
    if (m.content.compare(0, m.handed.size(), m.handed) != 0) fuzz::broken_on("lines handed that are not the file's", state + lines);
    if (tail.offset() != (long long)(m.handed.size())) fuzz::broken_on("the offset is not what was handed", state);
    if (!tail.behind() && m.content.find('\n', m.handed.size()) != std::string::npos)
        fuzz::broken_on("a whole line waits after a read that is not behind", state);
    return r != folder::Tail::Read::same;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[] = "/tmp/kestavo-fuzz-tail-XXXXXX";
    if (!mkdtemp(name)) return 1;
    folder_path = name;
    std::atexit([] { std::filesystem::remove_all(folder_path); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    Model m;
    m.path = folder_path + "/keys.log";
    m.longest = 1 + data[0] % 64;
    m.slice = m.longest + 1 + data[1] % 64;
    ::unlink(m.path.c_str());
    folder::Tail tail(m.path, m.slice, m.longest);
    auto bytes = [&](size_t &at) {
        const size_t n = at < size ? data[at++] % 64 : 0;
        const std::string b(reinterpret_cast<const char *>(data) + at, std::min(n, size - at));
        at += b.size();
        return b;
    };
    for (size_t at = 2; at < size;) {
        switch (data[at++] % 5) {
        case 0: {
            const std::string b = bytes(at);
            m.changed = m.changed || !m.exists; // made again
            write_file(m.path, b, O_APPEND);
            m.content += b;
            m.exists = true;
            break;
        }
        case 1: read(tail, m); break;
        case 2:
            if (!m.exists || at >= size) break;
            m.content.resize(m.content.size() * data[at++] / 256);
            if (::truncate(m.path.c_str(), off_t(m.content.size())) != 0) fuzz::broken_on("cannot cut", m.path);
            m.changed = true;
            read(tail, m);
            break;
        case 3:
            m.content = bytes(at);
            write_file(m.path + ".new", m.content, O_TRUNC);
            if (::rename((m.path + ".new").c_str(), m.path.c_str()) != 0) fuzz::broken_on("cannot replace", m.path);
            m.exists = m.changed = true;
            break;
        default:
            if (m.exists) ::unlink(m.path.c_str());
            m.content.clear();
            m.exists = false;
            m.changed = true;
            break;
        }
    }
    for (int i = 0; i < 100000 && read(tail, m);) i++;
    const size_t last = m.content.rfind('\n');
    const size_t whole = last == std::string::npos ? 0 : last + 1;
    if (m.exists && !m.long_line && m.handed.size() != whole)
        fuzz::broken_on("whole lines left unread", "file: " + m.content + "\nhanded: " + m.handed);
    return 0;
}
