#pragma once
// An HTTPS server on a free loopback port that answers each path as a table says, the hostile
// ways included: a body that never ends, one that drips a byte at a time, a connection dropped
// halfway. Every connection has a thread of its own; the destructor stops and joins them all
// within a bounded time (a writer blocked on a full socket is woken by shutting the socket down).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrok::test {

struct HostileAnswer {
    enum class Kind {
        Bytes,   // `body`, with a Content-Length unless announceLength is false (then to EOF)
        Endless, // zeros without end, no Content-Length
        Drip,    // `body`, announced, one byte every `interval`
        Drop,    // the first half of `body`, announced whole, then the connection closes
    };
    Kind kind = Kind::Bytes;
    std::string body;
    bool announceLength = true;
    // When above 0, the Content-Length announced instead of the body's own.
    uint64_t claimedLength = 0;
    std::chrono::milliseconds interval{100};
};

class HostileHttpsServer {
public:
    // Paths not in the table answer 404.
    HostileHttpsServer(std::string certFile, std::string keyFile,
                       std::map<std::string, HostileAnswer> answers);
    ~HostileHttpsServer();
    HostileHttpsServer(const HostileHttpsServer&) = delete;
    HostileHttpsServer& operator=(const HostileHttpsServer&) = delete;

    int Port() const { return m_port; }
    // "https://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;
    // The request lines received so far ("GET /path HTTP/1.1").
    std::vector<std::string> Requests() const;
    // Body bytes sent so far on every connection.
    uint64_t BytesSent() const { return m_sent; }

private:
    struct Tls;
    void Accept();
    void Serve(int fd);

    std::unique_ptr<Tls> m_tls;
    std::map<std::string, HostileAnswer> m_answers;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<int> m_open; // connection sockets, shut down on stop
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace vantrok::test
