// printer.cpp - the four kinds of printer, each reached, then handed the
// bytes.
#include "ticket/printer.h"

#include "ticket/acked.h"

#include <cerrno>
#include <dirent.h>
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
#include <vector>

#ifdef KESTAVO_CUPS
#include <cups/cups.h>
#endif

namespace ticket {

namespace {

// Milliseconds for a single wait, not for a whole print: io_ms starts anew whenever the printer
// takes or sends something.
constexpr int connect_ms = 3000, io_ms = 10000;

// Wait up to `ms` for `events` on `fd`, or for `stop` (the program's signals)
// to become readable. 1 when `fd` is ready, 0 at the time limit (errno
// ETIMEDOUT), -1 when stopped (errno EINTR) or poll failed.
int wait_for(int fd, short events, int stop, int ms) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(p, stop >= 0 ? 2 : 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return 0;
        }
        if (stop >= 0 && p[1].revents) {
            errno = EINTR;
            return -1;
        }
        return 1;
    }
}

// `data` written to the non-blocking `fd`, each wait for room at most
// io_ms; `written` counts what went. False with errno set when the write
// failed, timed out (ETIMEDOUT) or was stopped (EINTR).
bool write_all(int fd, const std::string &data, bool socket, int stop, size_t &written) {
    written = 0;
    while (written < data.size()) {
        const ssize_t n = socket ? ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL)
                                 : ::write(fd, data.data() + written, data.size() - written);
        if (n >= 0) {
            written += size_t(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (wait_for(fd, POLLOUT, stop, io_ms) != 1) return false;
    }
    return true;
}

std::string error_text() { return std::strerror(errno); }

// A receipt printer's device is a character device (a FIFO stands in for
// one in tests); anything else at its path is written into by no one.
bool is_printer_device(int fd, std::string *why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = error_text();
        return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    *why = S_ISREG(st.st_mode) ? "a regular file, not a printer's device" : "not a printer's device";
    return false;
}

Outcome to_device(const Target &t, const Handover &h, const std::function<bool()> &handing_over, int stop,
                  std::string *why) {
    // Never O_CREAT: a device that is not there is a printer unplugged, not
    // a file to make. Opened without blocking: a FIFO nobody reads, or a
    // serial line waiting for its carrier, is a printer away, not a hang.
    const int fd = ::open(t.where.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = t.where + ": " + (errno == ENXIO ? std::string("no printer reads it") : error_text());
        return Outcome::away;
    }
    std::string fault;
    if (!is_printer_device(fd, &fault)) {
        *why = t.where + ": " + fault;
        ::close(fd);
        return Outcome::away;
    }
    if (!handing_over()) {
        ::close(fd);
        return Outcome::failed;
    }
    size_t written = 0;
    const bool wrote = write_all(fd, h.bytes, false, stop, written);
    const int e = errno;
    if (!wrote) {
        *why = t.where + ": " + (e == ETIMEDOUT ? "the printer took nothing for 10 s" : std::strerror(e));
        ::close(fd);
        // Nothing written is nothing printed: the next try is the original.
        return written == 0 ? Outcome::not_sent : Outcome::failed;
    }
    if (::close(fd) != 0) {
        *why = t.where + ": " + error_text();
        return Outcome::failed;
    }
    return Outcome::taken;
}

int connect_to(const Target &t, int stop, std::string *why) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    const int rc = ::getaddrinfo(t.where.c_str(), t.port.c_str(), &hints, &found);
    if (rc != 0) {
        *why = t.where + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1, e = ENOENT;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            e = errno;
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                socklen_t len = sizeof err;
                const int ready = wait_for(fd, POLLOUT, stop, connect_ms);
                if (ready != 1) err = ready == 0 ? ETIMEDOUT : EINTR;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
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

Outcome to_socket(const Target &t, const Handover &h, const std::function<bool()> &handing_over, int stop,
                  std::string *why) {
    const int fd = connect_to(t, stop, why);
    if (fd < 0) return Outcome::away;
    if (!handing_over()) {
        ::close(fd);
        return Outcome::failed;
    }
    const std::string where = t.where + ":" + t.port + ": ";
    // A send that ended before the printer acknowledged a byte printed
    // nothing; once it has some, what came out is not known.
    size_t written = 0;
    auto end = [&](const std::string &what) {
        *why = where + what;
        const Outcome o = written == 0 || acknowledged(fd) == 0 ? Outcome::not_sent : Outcome::failed;
        ::close(fd);
        return o;
    };
    // A printer that took the connection and closed it at once has taken
    // nothing.
    pollfd closed{fd, POLLRDHUP, 0};
    if (::poll(&closed, 1, 0) == 1 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return end("the printer closed the connection before taking anything");
    if (!write_all(fd, h.bytes, true, stop, written) || ::shutdown(fd, SHUT_WR) != 0)
        return end(errno == ETIMEDOUT ? "the printer took nothing for 10 s" : error_text());
    // The printer has it all once it closes its side (what it sends back
    // meanwhile is of no interest), or, if it keeps the connection open,
    // once every byte is acknowledged.
    char buf[512];
    for (;;) {
        const int ready = wait_for(fd, POLLIN, stop, io_ms);
        if (ready < 0) return end(error_text());
        if (ready == 0) {
            int unsent = 1;
            const bool acked = ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
            if (!acked) return end("the printer did not take the ticket");
            ::close(fd);
            return Outcome::taken;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return end(error_text());
    }
    if (::close(fd) != 0) {
        *why = where + error_text();
        return Outcome::failed;
    }
    return Outcome::taken;
}

Outcome to_folder(const Target &t, const Handover &h, const std::function<bool()> &handing_over,
                  std::string &job, std::string *why) {
    struct stat st {};
    if (::stat(t.where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = t.where + ": " + (st.st_mode == 0 ? error_text() : std::string("not a folder"));
        return Outcome::away;
    }
    if (!handing_over()) return Outcome::failed;
    // Written whole under a name no watcher takes for a ticket, then
    // renamed to its own: a watcher never sees half a file.
    std::string temp = t.where + "/." + h.numbered + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = t.where + ": " + error_text();
        return Outcome::not_sent;
    }
    size_t written = 0;
    const bool wrote = write_all(fd, h.bytes, false, -1, written) && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    // Until the rename, no watcher has seen a ticket.
    if (!wrote) {
        *why = temp + ": " + std::strerror(e);
        ::unlink(temp.c_str());
        return Outcome::not_sent;
    }
    ::chmod(temp.c_str(), 0644); // mkostemp makes it 0600; a ticket is for anyone
    // The name: the first of the print's names that is free; RENAME_NOREPLACE
    // leaves a file already there (an earlier print's) as it is.
    for (int k = 0;; k++) {
        std::string name;
        if (k == 0) {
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
        if (errno != EEXIST) {
            *why = path + ": " + error_text();
            ::unlink(temp.c_str());
            return Outcome::not_sent;
        }
    }
    // The new name is on disk only once the folder is.
    const int dir = ::open(t.where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!synced) {
        *why = t.where + ": " + error_text();
        return Outcome::failed;
    }
    return Outcome::taken;
}

#ifdef KESTAVO_CUPS
constexpr int job_ms = 60000; // a job not completed by then failed
constexpr int look_ms = 100;  // how often the job is asked after

// One attribute's integer (enum) of the job `id` or, with id 0, of the
// queue; 0 when not answered.
int ask(http_t *http, const char *queue, int id, const char *name) {
    char uri[HTTP_MAX_URI];
    ipp_t *req = ippNewRequest(id ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_PRINTER_ATTRIBUTES);
    if (id) httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", id);
    else httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, id ? "job-uri" : "printer-uri", nullptr, uri);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
    ipp_t *answer = cupsDoRequest(http, req, "/");
    ipp_attribute_t *a = ippFindAttribute(answer, name, IPP_TAG_ENUM);
    const int value = a ? ippGetInteger(a, 0) : 0;
    ippDelete(answer);
    return value;
}

// The job followed until it is completed (taken), has ended otherwise or
// stopped, its queue stopped, the time limit or `stop`: then it is
// cancelled (so that it cannot print later unrecorded), and not_sent when
// the server never began to print it. A job the server is processing may
// have reached the printer, whatever it says of the device.
Outcome follow_job(http_t *http, const Target &t, int id, int stop, std::string *why) {
    const std::string queue = "the CUPS queue " + t.where + ": job " + std::to_string(id);
    bool began = false;
    for (int waited = 0;; waited += look_ms) {
        const int job = ask(http, t.where.c_str(), id, "job-state");
        const int printer = ask(http, t.where.c_str(), 0, "printer-state");
        if (job == IPP_JSTATE_COMPLETED) return Outcome::taken;
        began = began || job >= IPP_JSTATE_PROCESSING;
        const char *fault = nullptr;
        if (job == IPP_JSTATE_CANCELED) fault = "cancelled";
        else if (job == IPP_JSTATE_ABORTED) fault = "aborted";
        else if (job == IPP_JSTATE_STOPPED) fault = "stopped";
        else if (job == 0) fault = "lost by the server";
        else if (printer == IPP_PSTATE_STOPPED) fault = "held: the queue is stopped";
        else if (waited >= job_ms) fault = "not printed within 60 s";
        if (!fault && wait_for(stop, POLLIN, -1, look_ms) != 0) fault = "given up: kestavo-ticket stops";
        if (fault) {
            *why = queue + " " + fault;
            if (job != IPP_JSTATE_CANCELED && job != IPP_JSTATE_ABORTED) cupsCancelJob2(http, t.where.c_str(), id, 0);
            return began ? Outcome::failed : Outcome::not_sent;
        }
    }
}

http_t *connect_cups(std::string *why) {
    const std::string server = cupsServer();
    http_t *http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_ms,
                                nullptr);
    if (!http) *why = "the CUPS server " + server + " cannot be reached";
    return http;
}

Outcome to_queue(const Target &t, const Handover &h, const std::function<bool()> &handing_over, int stop,
                 std::string &job, std::string *why) {
    http_t *http = connect_cups(why);
    if (!http) return Outcome::away;
    cups_dest_t *dest = cupsGetNamedDest(http, t.where.c_str(), nullptr);
    if (!dest) {
        *why = "CUPS at " + std::string(cupsServer()) + " has no queue " + t.where;
        httpClose(http);
        return Outcome::away;
    }
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool stopped = state && std::strcmp(state, "5") == 0;
    const bool refusing = accepting && std::strcmp(accepting, "false") == 0;
    cupsFreeDests(1, dest);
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
    bool ok = id > 0 &&
              cupsStartDocument(http, t.where.c_str(), id, h.title.c_str(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    if (ok) ok = cupsWriteRequestData(http, h.bytes.data(), h.bytes.size()) == HTTP_STATUS_CONTINUE;
    if (id > 0) ok = cupsFinishDocument(http, t.where.c_str()) == IPP_STATUS_OK && ok;
    if (!ok) {
        // A job not whole is cancelled before it can print.
        *why = "the CUPS queue " + t.where + ": " + cupsLastErrorString();
        if (id > 0) cupsCancelJob2(http, t.where.c_str(), id, 0);
        httpClose(http);
        return Outcome::not_sent;
    }
    job = std::to_string(id);
    const Outcome o = follow_job(http, t, id, stop, why);
    httpClose(http);
    return o;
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

void remove_leftovers(const Target &t, const std::string &scale, const std::function<void(const std::string &)> &said) {
    if (t.kind != Target::pdf) return;
    DIR *d = ::opendir(t.where.c_str());
    if (!d) return;
    // .R2-000146-reprint.AbC123: a print's file not yet named, left by a
    // kill; whoever prints holds the print lock, so none is being written.
    const std::string prefix = "." + scale + "-";
    std::vector<std::string> gone;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        const size_t dot = name.rfind('.');
        if (!name.starts_with(prefix) || dot == std::string::npos || dot < prefix.size() || name.size() - dot != 7)
            continue;
        struct stat st {};
        const std::string path = t.where + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) gone.push_back(name);
    }
    ::closedir(d);
    for (const std::string &name : gone) said("removed " + t.where + "/" + name + ", a print cut short before it was named");
}

bool check_target(const Target &t, std::string *why) {
    struct stat st {};
    if (t.kind == Target::escpos_device && ::stat(t.where.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) &&
        !S_ISFIFO(st.st_mode)) {
        *why = t.where + ": " + (S_ISREG(st.st_mode) ? "a regular file" : "not a device") +
               ", not a receipt printer (escpos: names a character device, /dev/usb/lp0)";
        return false;
    }
#ifdef KESTAVO_CUPS
    if (t.kind == Target::cups) {
        std::string away;
        http_t *http = connect_cups(&away);
        if (!http) return true; // the server away for now: the queue is asked after later
        const bool unknown = ask(http, t.where.c_str(), 0, "printer-state") == 0 &&
                             cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
        httpClose(http);
        if (unknown) {
            *why = "CUPS at " + std::string(cupsServer()) + " has no queue \"" + t.where + "\" (lpstat -p lists them)";
            return false;
        }
    }
#endif
    return true;
}

Outcome hand_over(const Target &t, const Handover &h, const std::function<bool()> &handing_over, int stop,
                  std::string &job, std::string *why) {
    job.clear();
    switch (t.kind) {
    case Target::escpos_device: return to_device(t, h, handing_over, stop, why);
    case Target::escpos_tcp: return to_socket(t, h, handing_over, stop, why);
    case Target::pdf: return to_folder(t, h, handing_over, job, why);
    case Target::cups:
#ifdef KESTAVO_CUPS
        return to_queue(t, h, handing_over, stop, job, why);
#else
        break;
#endif
    }
    *why = "no such printer";
    return Outcome::away;
}

} // namespace ticket
