/*
 * Serves canned and misbehaving HTTPS answers from blocking sockets. The constructor loads the
 * certificate, starts listening and launches the acceptor thread, which hands each connection to a
 * thread running Serve. Serve reads one request, records its first line, plays the answer listed
 * for its path and closes the connection. m_stop and m_sent are atomic, while m_mutex guards the
 * recorded requests and the list of open sockets.
 */
#include "tests/common/hostile_https_server.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrok::test {

namespace {

// How long a blocked step waits before it looks at the stop flag again.
constexpr int kPollMillis = 50;

} // namespace

// SSL_CTX_free accepts null, so this also works when the constructor throws before or after a
// context exists.
struct HostileHttpsServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

HostileHttpsServer::HostileHttpsServer(std::string certFile, std::string keyFile,
                                       std::map<std::string, HostileAnswer> answers)
    : m_tls(std::make_unique<Tls>()), m_answers(std::move(answers)) {
    // A client that hangs up mid-body must end the write, not the test program.
    std::signal(SIGPIPE, SIG_IGN);
    m_tls->context = SSL_CTX_new(TLS_server_method());
    if (!m_tls->context ||
        SSL_CTX_use_certificate_chain_file(m_tls->context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls->context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("Failed to load the server certificate " + certFile);
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so the kernel picks a free one at bind, and getsockname
    // writes that choice back for m_port.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("Failed to listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    // Started last: Accept uses the listening socket and the TLS context as soon as it runs.
    m_acceptor = std::thread([this] { Accept(); });
}

HostileHttpsServer::~HostileHttpsServer() {
    m_stop = true;
    // Joined before anything else is touched, so no socket or thread can be added any more and
    // m_threads can be walked without the lock.
    m_acceptor.join();
    {
        // Serve closes its socket under the same lock, so a descriptor listed here is still that
        // connection's. The lock must be released before the joins below, because each Serve takes
        // it once more at its end.
        std::lock_guard lock(m_mutex);
        for (int fd : m_open) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    ::close(m_listen);
}

std::string HostileHttpsServer::Url(const std::string& path) const {
    return fmt::format("https://127.0.0.1:{}{}", m_port, path);
}

std::vector<std::string> HostileHttpsServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void HostileHttpsServer::Accept() {
    while (!m_stop) {
        pollfd ready{m_listen, POLLIN, 0};
        // The time limit makes the loop look at m_stop again even when no client connects.
        if (::poll(&ready, 1, kPollMillis) <= 0) {
            continue;
        }
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Held until both the descriptor and its thread are recorded; Serve needs this lock to
        // remove the descriptor, so it cannot do so too early.
        std::lock_guard lock(m_mutex);
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void HostileHttpsServer::Serve(int fd) {
    SSL* ssl = SSL_new(m_tls->context);
    SSL_set_fd(ssl, fd);
    // True when all bytes went out; false on a failed write or when m_stop cut it short.
    auto send = [&](std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size() && !m_stop) {
            int wrote = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<size_t>(wrote);
        }
        return done == bytes.size();
    };
    // Adds to m_sent after a whole piece has gone out, so a piece that fails midway counts as
    // nothing. Response headers use send directly and are not counted.
    auto body = [&](std::string_view bytes) {
        bool sent = send(bytes);
        if (sent) {
            m_sent += bytes.size();
        }
        return sent;
    };

    std::string request;
    // After a failed handshake request stays empty, so nothing is recorded or answered.
    if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        // Reads up to the blank line that ends the headers. The cap is tested before each read, so
        // the text can end at most 4095 bytes above it.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(got));
        }
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    if (!line.empty()) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(line);
        }
        size_t start = line.find(' ');
        size_t end = line.find(' ', start + 1);
        // For "GET /a HTTP/1.1", start is 3 and end is 6, which gives the 2 characters "/a". A
        // query string stays part of the path and must be in the table's key too.
        std::string path =
            start == std::string::npos ? "" : line.substr(start + 1, end - start - 1);
        auto found = m_answers.find(path);
        if (found == m_answers.end()) {
            send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            const HostileAnswer& answer = found->second;
            using Kind = HostileAnswer::Kind;
            // Drip and Drop always announce a length, Endless has none to give, and Bytes follows
            // announceLength.
            const bool announce = answer.kind != Kind::Endless &&
                                  (answer.kind != Kind::Bytes || answer.announceLength);
            std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (announce) {
                // A 10-byte body with claimedLength 100 is announced as 100, and the connection
                // closes after 10.
                head += fmt::format("Content-Length: {}\r\n", answer.claimedLength > 0
                                                                  ? answer.claimedLength
                                                                  : answer.body.size());
            }
            // A HEAD request gets the same headers but no body.
            const bool isHead = line.starts_with("HEAD ");
            if (send(head + "\r\n") && !isHead) {
                switch (answer.kind) {
                case Kind::Bytes:
                    body(answer.body);
                    break;
                case Kind::Endless: {
                    const std::string zeros(64 << 10, '\0');
                    while (!m_stop && body(zeros)) {
                    }
                    break;
                }
                case Kind::Drip:
                    for (size_t i = 0; i < answer.body.size() && !m_stop; ++i) {
                        if (!body(std::string_view(answer.body).substr(i, 1))) {
                            break;
                        }
                        // Sleeps in 10 ms slices so that a stop is noticed during a long interval.
                        // The wait rounds up: an interval of 25 ms takes three slices, 30 ms.
                        for (auto waited = std::chrono::milliseconds(0);
                             waited < answer.interval && !m_stop;
                             waited += std::chrono::milliseconds(10)) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                    }
                    break;
                case Kind::Drop:
                    // The half rounds down: a 5-byte body is announced as 5, but 2 bytes are sent.
                    body(std::string_view(answer.body).substr(0, answer.body.size() / 2));
                    break;
                }
            }
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    // Closing and unlisting happen under one lock; otherwise the destructor could shut down a
    // descriptor number the system had already given to something else.
    std::lock_guard lock(m_mutex);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
}

} // namespace vantrok::test
