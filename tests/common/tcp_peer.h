#pragma once
// A real TCP peer on loopback for socket tests: listens on 127.0.0.1 or ::1, accepts one
// connection and talks to it with blocking calls bounded by time-outs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrok::test {

enum class IpFamily { V4, V6 };

class TcpPeer {
public:
    // Listens on an ephemeral port. A backlog of 0 with a connection left unaccepted makes a
    // listener that answers nothing more (see SilentListener).
    explicit TcpPeer(IpFamily family = IpFamily::V4, int backlog = 8);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // "127.0.0.1" or "::1".
    const std::string& Host() const { return m_host; }
    int Port() const { return m_port; }

    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool Send(std::span<const uint8_t> bytes);
    // One write per byte, with a pause after each so that they arrive as separate reads.
    bool SendByteByByte(std::span<const uint8_t> bytes,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(2));
    // Writes the pattern over and over, as fast as the connection takes it, until no byte more
    // goes out for `stall` (the receiver's window is closed) or maxBytes are out; returns how
    // many bytes went out. The last pattern may be cut short.
    size_t Flood(std::span<const uint8_t> pattern, std::chrono::milliseconds stall,
                 size_t maxBytes);
    // Exactly `count` bytes, or nullopt when they do not arrive in time or the peer closes.
    std::optional<std::vector<uint8_t>>
    Receive(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the other side closed the accepted connection within the time-out.
    bool WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // An orderly close of the accepted connection (FIN).
    void Close();
    // An abortive close of the accepted connection (RST).
    void Reset();

private:
    int m_listener = -1;
    int m_connection = -1;
    std::string m_host;
    int m_port = 0;
};

// A loopback address whose connects never complete: the listener's accept queue is full and
// never drained, so the system drops every further SYN.
class SilentListener {
public:
    explicit SilentListener(IpFamily family = IpFamily::V4);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    const std::string& Host() const { return m_peer.Host(); }
    int Port() const { return m_peer.Port(); }

private:
    TcpPeer m_peer;
    std::vector<int> m_fillers;
};

} // namespace vantrok::test
