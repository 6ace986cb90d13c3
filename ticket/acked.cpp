// acked.cpp - tcp_info's count of the bytes acknowledged.
#include "ticket/acked.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ticket {

long long acknowledged(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return -1;
    // The count begins with the SYN, which the peer acknowledged too.
    return info.tcpi_bytes_acked > 0 ? (long long)info.tcpi_bytes_acked - 1 : 0;
}

} // namespace ticket
