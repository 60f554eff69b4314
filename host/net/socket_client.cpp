#include "host/net/socket_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <asio.hpp>

#include "engine/log.h"
#include "host/net/frame_decoder.h"
#include "host/net/protocal.h"

namespace host {

using asio::ip::tcp;
using engine::Log;

std::atomic<bool> SocketClient::s_restart{false};

namespace {
// Held around the restart check and the sink call it allows, and by SetRestart.
std::mutex g_sinkMutex;
} // namespace

void SocketClient::SetRestart(bool restart) {
    std::scoped_lock lock(g_sinkMutex);
    s_restart.store(restart);
}

// One connection attempt and its socket. Touched only on the I/O thread; completions of an
// attempt that was closed or replaced find `closed` set and do nothing.
struct SocketClient::Connection {
    explicit Connection(asio::io_context& io) : socket(io), deadline(io), roomPoll(io) {}
    tcp::socket socket;
    // Bounds the connect, then each write.
    asio::steady_timer deadline;
    // While reading waits for room in the receiver.
    asio::steady_timer roomPoll;
    int roomPollMs = kRoomPollMs;
    uint64_t deadlineCount = 0;
    FrameDecoder decoder;
    std::deque<std::vector<uint8_t>> writes;
    uint64_t attempt = 0;
    bool ready = false; // the connect completed
    bool writing = false;
    bool closed = false;
};

struct SocketClient::Impl {
    Impl(EventSink eventSink, RoomCheck roomCheck, std::atomic<uint64_t>& clientState,
         std::atomic<bool>& pausedFlag)
        : work(asio::make_work_guard(io)), resolver(io), sink(std::move(eventSink)),
          hasRoom(std::move(roomCheck)), state(clientState), paused(pausedFlag) {
        thread = std::thread([this] { io.run(); });
    }

    using Ptr = std::shared_ptr<Connection>;

    void Emit(int key, std::span<const uint8_t> bytes) {
        batch.Clear();
        batch.Add(key, bytes);
        Flush();
    }

    void Flush() {
        if (!batch.Empty() && !stopping && sink) {
            std::scoped_lock lock(g_sinkMutex);
            if (!SocketClient::IsRestart()) {
                sink(batch);
            }
        }
        batch.Clear();
    }

    void Shut(const Ptr& conn) {
        conn->closed = true;
        asio::error_code ignored;
        conn->socket.shutdown(tcp::socket::shutdown_both, ignored);
        conn->socket.close(ignored);
        conn->deadline.cancel();
        conn->roomPoll.cancel();
        conn->writes.clear();
        if (conn == current) {
            paused.store(false);
            // conn may be current itself: read it before the reset.
            const uint64_t attempt = conn->attempt;
            current.reset();
            uint64_t up = (attempt << 1) | 1;
            state.compare_exchange_strong(up, attempt << 1);
        }
    }

    // Closes first, then tells the scripts, as they may reconnect from the event.
    void Fail(const Ptr& conn, int code) {
        if (conn->closed) {
            return;
        }
        bool wasCurrent = conn == current;
        Shut(conn);
        if (wasCurrent) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(code & 0xFF),
                                      static_cast<uint8_t>((code >> 8) & 0xFF)};
            Emit(code, bytes);
        }
    }

    // A deadline fires only for the step it was armed for: a completion that races the timer
    // disarms it by bumping the count, whatever the timer's own error code says.
    void Arm(const Ptr& conn, const char* step) {
        uint64_t armed = ++conn->deadlineCount;
        conn->deadline.expires_after(std::chrono::milliseconds(kSocketTimeoutMs));
        conn->deadline.async_wait([this, conn, armed, step](const asio::error_code&) {
            if (conn->closed || conn->deadlineCount != armed) {
                return;
            }
            Log::Warning("Socket {} timed out after {} ms", step, kSocketTimeoutMs);
            Fail(conn, Protocal::Exception);
        });
    }

    static void Disarm(const Ptr& conn) {
        ++conn->deadlineCount;
        conn->deadline.cancel();
    }

    void Start(std::string address, int port, uint64_t attempt) {
        if (current) {
            Shut(current);
        }
        auto conn = std::make_shared<Connection>(io);
        conn->attempt = attempt;
        current = conn;
        resolver.async_resolve(
            address, std::to_string(port),
            [this, conn](const asio::error_code& ec, tcp::resolver::results_type results) {
                if (conn->closed) {
                    return;
                }
                if (ec || results.empty()) {
                    Log::Error("host invalid");
                    Shut(conn);
                    return;
                }
                std::vector<tcp::endpoint> endpoints;
                auto family = results.begin()->endpoint().protocol();
                for (const auto& entry : results) {
                    if (entry.endpoint().protocol() == family) {
                        endpoints.push_back(entry.endpoint());
                    }
                }
                // A server that never answers fails the attempt after the same bound as a
                // write, instead of after the system's minutes of SYN retries.
                Arm(conn, "connect");
                asio::async_connect(
                    conn->socket, endpoints,
                    [this, conn](const asio::error_code& error, const tcp::endpoint&) {
                        Disarm(conn);
                        WaitAtGate();
                        OnConnected(conn, error);
                    });
            });
    }

    void OnConnected(const Ptr& conn, const asio::error_code& ec) {
        if (conn->closed) {
            return;
        }
        if (ec) {
            Log::Warning("Socket connect failed: {}", ec.message());
            Fail(conn, Protocal::Exception);
            return;
        }
        asio::error_code ignored;
        conn->socket.set_option(tcp::no_delay(true), ignored);
        // The system's bounds for blocking calls; asynchronous writes keep their own deadline,
        // and an idle read is a quiet server, not a failure.
        timeval timeout{kSocketTimeoutMs / 1000, (kSocketTimeoutMs % 1000) * 1000};
        int fd = conn->socket.native_handle();
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        conn->ready = true;
        // Only the attempt asked for last counts as connected; an older one's socket is about to
        // be replaced or closed by the Connect or Close already on its way.
        uint64_t asked = conn->attempt << 1;
        state.compare_exchange_strong(asked, asked | 1);
        Emit(Protocal::Connect, {});
        Read(conn);
    }

    void Read(const Ptr& conn) {
        auto space = conn->decoder.ReadSpace();
        conn->socket.async_read_some(
            asio::buffer(space.data(), space.size()),
            [this, conn](const asio::error_code& ec, size_t count) {
                if (conn->closed) {
                    return;
                }
                if (ec == asio::error::eof || (!ec && count < 1)) {
                    Log::Info("Socket closed: bytesRead < 1");
                    Fail(conn, Protocal::Disconnect);
                    return;
                }
                if (ec) {
                    Log::Warning("Socket read failed: {}", ec.message());
                    Fail(conn, Protocal::Exception);
                    return;
                }
                batch.Clear();
                conn->decoder.Commit(
                    count, [this](std::span<const uint8_t> frame) { batch.Add(0, frame); });
                Flush();
                ReadWhenRoom(conn);
            });
    }

    void ReadWhenRoom(const Ptr& conn) {
        if (!hasRoom || hasRoom()) {
            if (conn == current) {
                paused.store(false);
            }
            conn->roomPollMs = kRoomPollMs;
            Read(conn);
            return;
        }
        if (conn == current) {
            paused.store(true);
        }
        // Backing off to a frame's length while the receiver stays full (a stalled frame loop).
        conn->roomPoll.expires_after(std::chrono::milliseconds(conn->roomPollMs));
        conn->roomPollMs = std::min(2 * conn->roomPollMs, kMaxRoomPollMs);
        conn->roomPoll.async_wait([this, conn](const asio::error_code&) {
            if (!conn->closed) {
                ReadWhenRoom(conn);
            }
        });
    }

    // The test seam's gate; a no-op unless a test holds connects.
    void WaitAtGate() {
        std::unique_lock lock(gateMutex);
        if (!holdConnects) {
            return;
        }
        ++heldConnects;
        gateChanged.notify_all();
        gateChanged.wait(lock, [this] { return !holdConnects; });
        --heldConnects;
    }

    void Queue(std::vector<uint8_t> bytes, uint64_t attempt) {
        if (!current || current->attempt != attempt || !current->ready) {
            Log::Warning("client.connected----->>false");
            return;
        }
        if (bytes.empty()) {
            return;
        }
        current->writes.push_back(std::move(bytes));
        if (!current->writing) {
            Write(current);
        }
    }

    void Write(const Ptr& conn) {
        conn->writing = true;
        Arm(conn, "write");
        asio::async_write(conn->socket, asio::buffer(conn->writes.front()),
                          [this, conn](const asio::error_code& ec, size_t) {
                              if (conn->closed) {
                                  return;
                              }
                              Disarm(conn);
                              if (ec) {
                                  Log::Warning("Socket write failed: {}", ec.message());
                                  Fail(conn, Protocal::Exception);
                                  return;
                              }
                              conn->writes.pop_front();
                              conn->writing = false;
                              if (!conn->writes.empty()) {
                                  Write(conn);
                              }
                          });
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    tcp::resolver resolver;
    EventSink sink;
    RoomCheck hasRoom;
    std::atomic<uint64_t>& state;
    std::atomic<bool>& paused;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool holdConnects = false;
    int heldConnects = 0;
    std::thread thread;
    Ptr current;
    // The events of the read being handled; reused.
    SocketEvents batch;
    bool stopping = false;
};

SocketClient::SocketClient(EventSink sink, RoomCheck hasRoom)
    : m_impl(std::make_unique<Impl>(std::move(sink), std::move(hasRoom), m_state, m_paused)) {}

SocketClient::~SocketClient() {
    HoldConnectsForTesting(false);
    asio::post(m_impl->io, [impl = m_impl.get()] {
        impl->stopping = true;
        if (impl->current) {
            impl->Shut(impl->current);
        }
        impl->resolver.cancel();
        impl->io.stop();
    });
    m_impl->thread.join();
}

void SocketClient::Connect(const std::string& address, int port) {
    const uint64_t attempt = (m_state.load() >> 1) + 1;
    m_state.store(attempt << 1);
    // An empty name would resolve to this machine; for the game server it means "unset".
    if (address.empty()) {
        Log::Error("host invalid");
        Close();
        return;
    }
    // The resolver would take a wider number modulo 65536, reaching some other server.
    if (port < 1 || port > 0xFFFF) {
        Log::Error("Failed to connect to '{}:{}': the port is out of range.", address, port);
        Close();
        return;
    }
    asio::post(m_impl->io, [impl = m_impl.get(), address, port, attempt] {
        impl->Start(address, port, attempt);
    });
}

void SocketClient::Send(std::vector<uint8_t> bytes) {
    const uint64_t state = m_state.load();
    if ((state & 1) == 0) {
        Log::Warning("client.connected----->>false");
        return;
    }
    // Bound to the attempt seen connected: a newer one never gets bytes meant for this one.
    asio::post(m_impl->io,
               [impl = m_impl.get(), bytes = std::move(bytes), attempt = state >> 1]() mutable {
                   impl->Queue(std::move(bytes), attempt);
               });
}

void SocketClient::Close() {
    m_state.store(((m_state.load() >> 1) + 1) << 1);
    asio::post(m_impl->io, [impl = m_impl.get()] {
        if (impl->current) {
            impl->Shut(impl->current);
        }
    });
}

void SocketClient::HoldConnectsForTesting(bool hold) {
    {
        std::scoped_lock lock(m_impl->gateMutex);
        m_impl->holdConnects = hold;
    }
    m_impl->gateChanged.notify_all();
}

bool SocketClient::WaitForHeldConnect(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->gateMutex);
    return m_impl->gateChanged.wait_for(lock, timeout, [this] { return m_impl->heldConnects > 0; });
}

} // namespace host
