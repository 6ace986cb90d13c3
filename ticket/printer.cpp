// printer.cpp - the four kinds of printer, each reached, then handed the
// bytes.
#include "ticket/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef KESTAVO_CUPS
#include <cups/cups.h>
#endif

namespace ticket {

namespace {

// Milliseconds for a single wait, not for a whole print: io_ms starts anew whenever the printer
// takes or sends something.
constexpr int connect_ms = 3000, io_ms = 10000;

// Sends the whole of `data`, going on from `at` when the kernel takes just a part. On false the
// cause is in errno, which the caller must read before another call changes it.
bool write_all(int fd, const std::string &data, bool socket) {
    for (size_t at = 0; at < data.size();) {
        if (socket) {
            // The socket is non-blocking, so room is waited for here; without the wait, a full
            // send buffer would make the loop spin on EAGAIN.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, io_ms) <= 0) {
                if (errno != EINTR) errno = ETIMEDOUT;
                return false;
            }
        }
        // send can be told not to raise SIGPIPE; write has no such flag, so for a device the
        // process must ignore the signal.
        const ssize_t n = socket ? ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL)
                                 : ::write(fd, data.data() + at, data.size() - at);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        at += size_t(n);
    }
    return true;
}

std::string error_text() { return std::strerror(errno); }

Outcome to_device(const Target &t, const Handover &h, const std::function<bool()> &handing_over,
                  std::string *why) {
    // Never O_CREAT: a device that is not there is a printer unplugged, not
    // a file to make.
    const int fd = ::open(t.where.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = t.where + ": " + error_text();
        return Outcome::away;
    }
    // The last point at which nothing has been sent. Failures before it are `away`; from the
    // callback on they are `failed`, since part of the ticket may be out. The other printers keep
    // the same order.
    if (!handing_over()) {
        ::close(fd);
        return Outcome::failed;
    }
    const bool wrote = write_all(fd, h.bytes, false);
    // Saved because close may overwrite errno.
    const int e = errno;
    // close stands first so that it runs even after a failed write. Its own error counts too, as a
    // device may report a late failure there; the message takes whichever came first.
    if (::close(fd) != 0 || !wrote) {
        *why = t.where + ": " + std::strerror(wrote ? errno : e);
        return Outcome::failed;
    }
    return Outcome::taken;
}

// Gives a connected, non-blocking socket that the caller must close, or -1 with `why`.
int connect_to(const Target &t, std::string *why) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    const int rc = ::getaddrinfo(t.where.c_str(), t.port.c_str(), &hints, &found);
    if (rc != 0) {
        *why = t.where + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1, e = ENOENT;
    // A host may have several addresses, say one IPv6 and one IPv4. They are tried in turn until
    // one connects, and `e` keeps the last failure for the message.
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            e = errno;
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            // A non-blocking connect goes on in the background, and the socket turns writable when
            // it ends, whether well or badly. SO_ERROR tells which: 0, or a cause such as
            // ECONNREFUSED, is written into `err`.
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                socklen_t len = sizeof err;
                if (::poll(&p, 1, connect_ms) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = ETIMEDOUT;
            }
        }
        if (err) {
            e = err;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) *why = t.where + ":" + t.port + ": " + std::strerror(e);
    return fd;
}

Outcome to_socket(const Target &t, const Handover &h, const std::function<bool()> &handing_over,
                  std::string *why) {
    const int fd = connect_to(t, why);
    if (fd < 0) return Outcome::away;
    if (!handing_over()) {
        ::close(fd);
        return Outcome::failed;
    }
    const std::string where = t.where + ":" + t.port + ": ";
    // Closing just the sending side tells the printer that the ticket is complete, while its
    // replies and its own close can still be read.
    if (!write_all(fd, h.bytes, true) || ::shutdown(fd, SHUT_WR) != 0) {
        *why = where + error_text();
        ::close(fd);
        return Outcome::failed;
    }
    // The printer has it all once it closes its side (what it sends back
    // meanwhile is of no interest), or, if it keeps the connection open,
    // once every byte is acknowledged.
    char buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, io_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            int unsent = 1;
            // Reached with ready == 0 when the printer was silent for io_ms. SIOCOUTQ gives the
            // bytes its side has not yet acknowledged; 0 counts as taken, while a poll error or a
            // failed ioctl does not.
            const bool acked = ready == 0 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
            if (!acked) *why = where + "the printer did not take the ticket";
            ::close(fd);
            return acked ? Outcome::taken : Outcome::failed;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // recv gives 0 when the printer has closed its side, which is the sign waited for.
        if (n == 0) break;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            *why = where + error_text();
            ::close(fd);
            return Outcome::failed;
        }
    }
    if (::close(fd) != 0) {
        *why = where + error_text();
        return Outcome::failed;
    }
    return Outcome::taken;
}

Outcome to_folder(const Target &t, const Handover &h, const std::function<bool()> &handing_over,
                  std::string &job, std::string *why) {
    // Zeroed so that st_mode stays 0 when stat fails; the message uses that to tell a folder that
    // cannot be reached from a path that is something else.
    struct stat st {};
    if (::stat(t.where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = t.where + ": " + (st.st_mode == 0 ? error_text() : std::string("not a folder"));
        return Outcome::away;
    }
    if (!handing_over()) return Outcome::failed;
    // Written whole under a name no watcher takes for a ticket, then
    // renamed to its own: a watcher never sees half a file.
    std::string temp = t.where + "/." + h.numbered + ".XXXXXX";
    // The X's are replaced in place, so from here `temp` is the real path for the chmod, rename
    // and unlink below. It lies in the target folder because a rename cannot cross file systems.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = t.where + ": " + error_text();
        return Outcome::failed;
    }
    // The bytes must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete file.
    const bool wrote = write_all(fd, h.bytes, false) && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!wrote) {
        *why = temp + ": " + std::strerror(e);
        ::unlink(temp.c_str());
        return Outcome::failed;
    }
    ::chmod(temp.c_str(), 0644); // mkostemp makes it 0600; a ticket is for anyone
    // The name: the first of the print's names that is free; RENAME_NOREPLACE
    // leaves a file already there (an earlier print's) as it is.
    for (int k = 0;; k++) {
        std::string name;
        if (k == 0) {
            // A print without a name of its own starts with the numbered form: for A-7-reprint the
            // names tried are A-7-reprint-1.pdf, A-7-reprint-2.pdf and so on.
            if (h.name.empty()) continue;
            name = h.name + ".pdf";
        } else {
            if (k == 1 && h.name == h.numbered) continue; // ID-void.pdf, then ID-void-2.pdf
            name = h.numbered + "-" + std::to_string(k) + ".pdf";
        }
        const std::string path = t.where + "/" + name;
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            job = name;
            break;
        }
        // A name already in use just moves on to the next number. Any other error would come back
        // for each name, so it ends the search and the temporary file is removed.
        if (errno != EEXIST) {
            *why = path + ": " + error_text();
            ::unlink(temp.c_str());
            return Outcome::failed;
        }
    }
    // The new name is on disk only once the folder is.
    const int dir = ::open(t.where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When this fails the result is `failed`, though the file already has its final name and `job`
    // holds it.
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!synced) {
        *why = t.where + ": " + error_text();
        return Outcome::failed;
    }
    return Outcome::taken;
}

#ifdef KESTAVO_CUPS
Outcome to_queue(const Target &t, const Handover &h, const std::function<bool()> &handing_over, std::string &job,
                 std::string *why) {
    const std::string server = cupsServer();
    http_t *http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_ms,
                                nullptr);
    if (!http) {
        *why = "the CUPS server " + server + " cannot be reached";
        return Outcome::away;
    }
    cups_dest_t *dest = cupsGetNamedDest(http, t.where.c_str(), nullptr);
    if (!dest) {
        *why = "CUPS at " + server + " has no queue " + t.where;
        httpClose(http);
        return Outcome::away;
    }
    // Both strings belong to `dest`, so they are compared before cupsFreeDests. A queue that does
    // not report one of them is not held back by it. State 5 is IPP's stopped.
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool stopped = state && std::strcmp(state, "5") == 0;
    const bool refusing = accepting && std::strcmp(accepting, "false") == 0;
    cupsFreeDests(1, dest);
    // Checked before the handover, so a stopped queue counts as a printer away and gets no job
    // that would wait there.
    if (stopped || refusing) {
        *why = "the CUPS queue " + t.where + (stopped ? " is stopped" : " is not accepting jobs");
        httpClose(http);
        return Outcome::away;
    }
    if (!handing_over()) {
        httpClose(http);
        return Outcome::failed;
    }
    const int id = cupsCreateJob(http, t.where.c_str(), h.title.c_str(), 0, nullptr);
    // Each step runs only if the one before succeeded; cupsCreateJob gives 0 when it made no job.
    bool ok = id > 0 &&
              cupsStartDocument(http, t.where.c_str(), id, h.title.c_str(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    if (ok) ok = cupsWriteRequestData(http, h.bytes.data(), h.bytes.size()) == HTTP_STATUS_CONTINUE;
    // The call stands before `&& ok` so that a created job's document is finished even when
    // sending went wrong; swapped round, a failed write would skip it.
    if (id > 0) ok = cupsFinishDocument(http, t.where.c_str()) == IPP_STATUS_OK && ok;
    if (!ok) *why = "the CUPS queue " + t.where + ": " + cupsLastErrorString();
    httpClose(http);
    if (!ok) return Outcome::failed;
    // Set on success alone, so a failed print leaves `job` empty.
    job = std::to_string(id);
    return Outcome::taken;
}
#endif

} // namespace

bool parse_target(const std::string &text, Target &t, std::string *why) {
    t = Target{};
    auto rest = [&](const char *prefix) { return text.substr(std::strlen(prefix)); };
    // Tested before the plain escpos: prefix, which matches these texts too and would take
    // "tcp:..." for a device's path.
    if (text.starts_with("escpos:tcp:")) {
        const std::string hp = rest("escpos:tcp:");
        // The last colon parts host from port, as an IPv6 host has colons itself: [::1]:9100 gives
        // the port 9100 and, once the brackets are off, the host ::1. An empty port is tested for
        // separately, because the search for non-digits finds nothing in it.
        const size_t colon = hp.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == hp.size() ||
            hp.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
            *why = "escpos:tcp: needs HOST:PORT (escpos:tcp:192.168.1.50:9100), not \"" + hp + "\"";
            return false;
        }
        t.kind = Target::escpos_tcp;
        t.where = hp.substr(0, colon);
        if (t.where.size() > 2 && t.where.front() == '[' && t.where.back() == ']')
            t.where = t.where.substr(1, t.where.size() - 2); // [::1]
        t.port = hp.substr(colon + 1);
    } else if (text.starts_with("escpos:")) {
        t.kind = Target::escpos_device;
        t.where = rest("escpos:");
    } else if (text.starts_with("cups:")) {
        t.kind = Target::cups;
        t.where = rest("cups:");
    } else if (text.starts_with("pdf:")) {
        t.kind = Target::pdf;
        t.where = rest("pdf:");
    } else {
        *why = "unknown printer \"" + text + "\": escpos:DEVICE, escpos:tcp:HOST:PORT, cups:QUEUE or pdf:FOLDER";
        return false;
    }
    if (t.where.empty()) {
        *why = "the printer \"" + text + "\" names no device, queue or folder";
        return false;
    }
#ifndef KESTAVO_CAIRO
    // Checked after the kind is known, so a target this build cannot serve is refused at the start
    // and not at the first ticket.
    if (t.takes_pdf()) {
        *why = "this kestavo-ticket was built without cairo: it prints to escpos: printers only";
        return false;
    }
#endif
#ifndef KESTAVO_CUPS
    if (t.kind == Target::cups) {
        *why = "this kestavo-ticket was built without libcups: cups: queues cannot be used";
        return false;
    }
#endif
    return true;
}

Outcome hand_over(const Target &t, const Handover &h, const std::function<bool()> &handing_over, std::string &job,
                  std::string *why) {
    // Cleared first because the ESC/POS printers give no job name; without this a caller could see
    // the one left from an earlier print.
    job.clear();
    switch (t.kind) {
    case Target::escpos_device: return to_device(t, h, handing_over, why);
    case Target::escpos_tcp: return to_socket(t, h, handing_over, why);
    case Target::pdf: return to_folder(t, h, handing_over, job, why);
    case Target::cups:
#ifdef KESTAVO_CUPS
        return to_queue(t, h, handing_over, job, why);
#else
        break;
#endif
    }
    *why = "no such printer";
    return Outcome::away;
}

} // namespace ticket
