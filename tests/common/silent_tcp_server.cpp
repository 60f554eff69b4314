/*
 * Accepts loopback connections on one thread and holds them open without reading or writing. The
 * destructor writes to the m_wake pipe to end that thread, joins it and then closes the sockets.
 */
#include "tests/common/silent_tcp_server.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrok::test {

SilentTcpServer::SilentTcpServer() {
    // Non-blocking, so accept4 returns at once if a client has gone since poll; a blocked accept
    // would miss the wake-up.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_listener >= 0) {
            ::close(m_listener);
        }
        throw std::runtime_error("Failed to listen on a loopback port");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

SilentTcpServer::~SilentTcpServer() {
    char stop = 0;
    (void)::write(m_wake[1], &stop, 1);
    m_thread.join();
    // m_connections has no lock, so it is read here after the join.
    for (int fd : m_connections) {
        ::close(fd);
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void SilentTcpServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // On a time-out both revents are 0 and the loop simply polls again.
        if (::poll(fds, 2, 1000) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_connections.push_back(fd);
                m_accepted.fetch_add(1);
            }
        }
    }
}

} // namespace vantrok::test
