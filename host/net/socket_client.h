#pragma once
// The game server's socket: TCP over Asio on an I/O thread of its own.
//
// Events reach the sink on the I/O thread, as runs of (key, bytes): 101 once connected (no bytes),
// 0 for every received frame (see FrameDecoder), 102 when connecting, reading or writing fails and
// 103 when the peer closes; for 102 and 103 the bytes are the code as a 16-bit little-endian
// integer and the socket is already closed. While the restart flag is set, nothing reaches the
// sink. The client never reconnects by itself.
//
// Backpressure: after each read's frames reach the sink, the client asks hasRoom (when given)
// and stops reading while it says no, looking again after kRoomPollMs, then less and less often
// up to every kMaxRoomPollMs. The kernel's receive buffer then fills and the peer's TCP window
// closes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/net/socket_events.h"

namespace host {

class SocketClient {
public:
    // Called on the I/O thread, once per read (or per connection event), with the events in
    // order; valid during the call only.
    using EventSink = std::function<void(const SocketEvents& events)>;

    using RoomCheck = std::function<bool()>;

    // hasRoom is called on the I/O thread.
    explicit SocketClient(EventSink sink, RoomCheck hasRoom = {});
    // Closes the socket and joins the I/O thread; no event reaches the sink afterwards.
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Resolves `address` and connects to the first resolved address's family (IPv6 or IPv4) at
    // `port`. Returns at once; an address that resolves to nothing logs "host invalid", a port
    // outside 1..65535 is refused.
    void Connect(const std::string& address, int port);
    // Queues the bytes as they are; dropped with a warning while not connected.
    void Send(std::vector<uint8_t> bytes);
    // Closes the socket without an event.
    void Close();
    bool IsConnected() const { return (m_state.load() & 1) != 0; }

    // Set during a reload: events are dropped instead of handed to any sink. Once it has been
    // set, no sink call is still running, so a queue emptied afterwards stays empty.
    static void SetRestart(bool restart);
    static bool IsRestart() { return s_restart.load(); }

    static constexpr int kSocketTimeoutMs = 1000;
    static constexpr int kRoomPollMs = 1;
    static constexpr int kMaxRoomPollMs = 16;

    // Test seam: while holding, every connect's completion waits on the I/O thread before it
    // counts (before the client is marked connected and the sink hears of it); turning holding
    // off lets them go. WaitForHeldConnect waits up to the time-out until one is waiting.
    void HoldConnectsForTesting(bool hold);
    bool WaitForHeldConnect(std::chrono::milliseconds timeout);
    // Whether reading stopped for want of room; any thread.
    bool IsReadingPaused() const { return m_paused.load(); }

private:
    struct Impl;
    struct Connection;

    // The latest attempt asked for (Connect or Close starts a new one) shifted left by one, and
    // in bit 0 whether that attempt's connect completed. One word, so that a connect completing
    // on the I/O thread can never mark a newer attempt connected.
    std::atomic<uint64_t> m_state{0};
    std::atomic<bool> m_paused{false};
    std::unique_ptr<Impl> m_impl;
    static std::atomic<bool> s_restart;
};

} // namespace host
