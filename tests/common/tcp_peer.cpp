/*
 * Opens a listening socket on loopback in the constructor, then holds at most one accepted
 * connection in m_connection, which the sending, receiving and closing calls share. Accept has to
 * succeed before any of them has a connection to work on. Receiving and waiting for a close run
 * against a deadline, while Send blocks for as long as the other side does not read.
 * SilentListener builds on the same class but leaves its connections unaccepted.
 */
#include "tests/common/tcp_peer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrok::test {
namespace {

// Returns the size of the family's own structure, which bind and connect take as the address
// length. Port 0 lets bind pick a free port; SilentListener passes the port picked earlier.
socklen_t MakeAddress(IpFamily family, int port, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (family == IpFamily::V4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = in6addr_loopback;
    return sizeof(sockaddr_in6);
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    // An error or hang-up also makes poll return 1, so a closed connection counts as readable and
    // the recv that follows reports it.
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

void Fail(const char* what) {
    // Reads errno, so it has to run directly after the call that failed.
    throw std::runtime_error(std::string("TcpPeer: ") + what + ": " + std::strerror(errno));
}

} // namespace

TcpPeer::TcpPeer(IpFamily family, int backlog)
    : m_host(family == IpFamily::V4 ? "127.0.0.1" : "::1") {
    int domain = family == IpFamily::V4 ? AF_INET : AF_INET6;
    m_listener = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        Fail("socket");
    }
    sockaddr_storage address;
    socklen_t length = MakeAddress(family, 0, address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        Fail("bind");
    }
    if (::listen(m_listener, backlog) != 0) {
        Fail("listen");
    }
    // getsockname reads this as the room available, so it is set back from the shorter length that
    // bind was given.
    length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The system chose the port at bind; it comes back in network byte order.
    m_port = ntohs(family == IpFamily::V4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

TcpPeer::~TcpPeer() {
    Close();
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

bool TcpPeer::Accept(std::chrono::milliseconds timeout) {
    if (!WaitReadable(m_listener, timeout)) {
        return false;
    }
    // An earlier connection is dropped only once a new one is waiting; a time-out above leaves it
    // open.
    Close();
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_connection < 0) {
        return false;
    }
    // Small writes go out at once instead of being gathered, which SendByteByByte needs.
    int one = 1;
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TcpPeer::Send(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TcpPeer::SendByteByByte(std::span<const uint8_t> bytes, std::chrono::milliseconds pause) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!Send(bytes.subspan(i, 1))) {
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    return true;
}

size_t TcpPeer::Flood(std::span<const uint8_t> pattern, std::chrono::milliseconds stall,
                      size_t maxBytes) {
    size_t sent = 0;
    size_t at = 0; // in the pattern
    while (sent < maxBytes) {
        // Stops at the end of the pattern or at the limit. With a pattern of 10 bytes and maxBytes
        // 25 the counts are 10, 10 and 5 if each send takes all. The pattern must not be empty, or
        // nothing would ever go out.
        size_t count = std::min(pattern.size() - at, maxBytes - sent);
        ssize_t n = ::send(m_connection, pattern.data() + at, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            // A partial send resumes inside the pattern: from 4, 3 bytes lead to 7, and 6 bytes of
            // 10 wrap to 0.
            at = (at + static_cast<size_t>(n)) % pattern.size();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
        pollfd p{m_connection, POLLOUT, 0};
        // The stall time starts afresh at each wait, so it limits one pause and not the whole
        // flood.
        if (::poll(&p, 1, static_cast<int>(stall.count())) != 1) {
            break; // nothing more goes out: the window stays closed
        }
    }
    return sent;
}

std::optional<std::vector<uint8_t>> TcpPeer::Receive(size_t count,
                                                     std::chrono::milliseconds timeout) {
    std::vector<uint8_t> bytes(count);
    size_t received = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received < count) {
        // Recomputed on each round, so data arriving in many pieces shares one time-out. Less than
        // a millisecond left rounds down to zero and counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(m_connection, left)) {
            return std::nullopt;
        }
        ssize_t n = ::recv(m_connection, bytes.data() + received, count - received, 0);
        // Zero is an orderly close, a negative value an error; bytes already received are dropped
        // in both cases.
        if (n <= 0) {
            return std::nullopt;
        }
        received += static_cast<size_t>(n);
    }
    return bytes;
}

bool TcpPeer::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t scratch[256];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(m_connection, left)) {
            return false;
        }
        // Pending data is read and thrown away, because the close shows only after the bytes sent
        // before it.
        ssize_t n = ::recv(m_connection, scratch, sizeof scratch, 0);
        // A reset makes recv fail and counts as closed, like a FIN.
        if (n <= 0) {
            return true;
        }
    }
}

void TcpPeer::Close() {
    if (m_connection >= 0) {
        ::close(m_connection);
        // Makes a second Close do nothing, so the destructor cannot close a descriptor number that
        // was reused meanwhile.
        m_connection = -1;
    }
}

void TcpPeer::Reset() {
    if (m_connection >= 0) {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
        linger abortive{1, 0};
        ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        Close();
    }
}

SilentListener::SilentListener(IpFamily family) : m_peer(family, 0) {
    // With a backlog of 0 the queue holds one connection; two fillers make sure it is full.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so that the connect that gets no answer does not hold up the constructor.
        int fd = ::socket(family == IpFamily::V4 ? AF_INET : AF_INET6,
                          SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_storage address;
        socklen_t length = MakeAddress(family, m_peer.Port(), address);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        m_fillers.push_back(fd);
    }
    // The queue is full once the first filler's handshake completes: it turns writable then.
    pollfd first{m_fillers.front(), POLLOUT, 0};
    (void)::poll(&first, 1, 2000);
}

SilentListener::~SilentListener() {
    // Runs before m_peer is destroyed, so the fillers close ahead of the listener.
    for (int fd : m_fillers) {
        ::close(fd);
    }
}

} // namespace vantrok::test
