// serial.cpp - a serial device opened without blocking, set up, and known
// again after it went away.
#include "scale/scale.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace scale {

namespace {

constexpr const char *by_id_folder = "/dev/serial/by-id";

// Unix 98 pseudo-terminals' device numbers (their slaves) are 136 to 143.
bool pty_device(dev_t rdev) { return major(rdev) >= 136 && major(rdev) <= 143; }

// The name under /dev/serial/by-id that leads to device `rdev`, if any.
std::string by_id_name(dev_t rdev) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(by_id_folder, ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
            return entry.path().filename().string();
    }
    return {};
}

// The terminal `rdev` is the controlling terminal of a session other than
// ours: some process's stat (its seventh field, tty_nr) names it.
bool another_sessions_terminal(dev_t rdev) {
    const unsigned long tty_nr = (major(rdev) << 8) | (minor(rdev) & 0xFF) | ((minor(rdev) & ~0xFFu) << 12);
    const pid_t ours = ::getsid(0);
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string text;
        if (!std::getline(in, text)) continue;
        const size_t name_end = text.rfind(')'); // the command's name may hold anything
        if (name_end == std::string::npos) continue;
        std::istringstream fields(text.substr(name_end + 1));
        std::string run_state;
        long parent = 0, group = 0, session = 0;
        unsigned long tty = 0;
        if (fields >> run_state >> parent >> group >> session >> tty && tty == tty_nr && session != ours) return true;
    }
    return false;
}

// The device opened again is the one attached: the same device number, not
// a pseudo-terminal (a pseudo-terminal lost has hung up, and its number goes
// to the next one opened: another terminal's), the same adapter by its
// serial number where the kernel gives one, and no other session's terminal.
bool same_device(int fd, const Device &id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != id.rdev || id.pty) return false;
    if (!id.by_id.empty()) {
        struct stat by {};
        const std::string path = std::string(by_id_folder) + "/" + id.by_id;
        if (::stat(path.c_str(), &by) != 0 || by.st_rdev != id.rdev) return false;
    }
    return !another_sessions_terminal(id.rdev);
}

} // namespace

void raw_line(termios *t, int baud, bool seven_even) {
    cfmakeraw(t);
    t->c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t->c_cflag |= CLOCAL | CREAD;
    if (seven_even) {
        t->c_cflag |= CS7 | PARENB;
        t->c_iflag |= ISTRIP;
    } else {
        t->c_cflag |= CS8;
    }
    // Reads never wait (the descriptor does not block); one of 0 bytes is a hang-up.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    unsigned speed = 0;
    if (!baud_speed(baud, &speed)) speed = B9600;
    cfsetispeed(t, speed_t(speed));
    cfsetospeed(t, speed_t(speed));
}

Device device_of(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return {st.st_rdev, pty_device(st.st_rdev), by_id_name(st.st_rdev)};
}

int open_serial(const std::string &path, const std::function<bool(int)> &setup, std::string *error,
                const Device *known) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    if (!isatty(fd) || (known && !same_device(fd, *known))) {
        if (error) *error = "not a terminal device";
        ::close(fd);
        return -1;
    }
    if (!setup(fd)) {
        if (error) *error = std::string("cannot set up the line: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace scale
