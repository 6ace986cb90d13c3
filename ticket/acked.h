// acked.h - how much of a TCP connection's data the peer has acknowledged,
// apart from the rest of the printer's code: the kernel's tcp_info that
// says it cannot be included beside the C library's (which libcups brings).
#pragma once

namespace ticket {

// The bytes sent on the connected socket `fd` that the peer acknowledged;
// -1 when the kernel does not say.
long long acknowledged(int fd);

} // namespace ticket
