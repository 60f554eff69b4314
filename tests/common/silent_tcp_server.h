#pragma once
// A TCP server on a free loopback port that accepts every connection and never sends a byte:
// the peer for time-out tests. Connections stay open until the object is destroyed.

#include <atomic>
#include <thread>
#include <vector>

namespace vantrok::test {

class SilentTcpServer {
public:
    SilentTcpServer(); // throws when it cannot listen
    ~SilentTcpServer();
    SilentTcpServer(const SilentTcpServer&) = delete;
    SilentTcpServer& operator=(const SilentTcpServer&) = delete;

    int Port() const { return m_port; }
    // Connections accepted so far.
    int Accepted() const { return m_accepted.load(); }

private:
    void Serve();

    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_connections; // touched by the serving thread only
    std::thread m_thread;
};

} // namespace vantrok::test
