#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "host/net/frame_decoder.h"
#include "host/net/protocal.h"
#include "host/net/socket_client.h"
#include "host/net/socket_event_queue.h"
#include "tests/common/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using host::Protocal;
using host::SocketClient;
using vantrok::test::IpFamily;
using vantrok::test::SilentListener;
using vantrok::test::TcpPeer;
using Bytes = std::vector<uint8_t>;

// The client's events as the main thread sees them: through the locked queue.
class Events {
public:
    SocketClient::EventSink Sink() {
        return [this](const host::SocketEvents& events) { m_queue.Add(events); };
    }
    // Drains the queue until `count` events have arrived or the time-out passes.
    std::vector<host::SocketMessage> Wait(size_t count, std::chrono::milliseconds timeout = 5s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_seen.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (auto& event : m_queue.TakeAll()) {
                m_seen.push_back(std::move(event));
            }
            std::this_thread::sleep_for(2ms);
        }
        return m_seen;
    }
    // Everything that arrived within the time-out.
    std::vector<host::SocketMessage> Settle(std::chrono::milliseconds timeout = 200ms) {
        return Wait(SIZE_MAX, timeout);
    }

private:
    host::SocketEventQueue m_queue;
    std::vector<host::SocketMessage> m_seen;
};

Bytes Delivered(const Bytes& frame) {
    auto total = static_cast<uint32_t>(frame.size());
    // Sized once: growing a vector built from a brace list trips a false array-bounds warning in
    // optimised GCC 12 builds.
    Bytes out(4 + frame.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(total >> (8 * i));
    }
    std::copy(frame.begin(), frame.end(), out.begin() + 4);
    return out;
}

class ThreadedSocketClient : public testing::TestWithParam<IpFamily> {
protected:
    // Connects to the peer and checks the 101 event.
    void Connect() {
        client.Connect(peer.Host(), peer.Port());
        ASSERT_TRUE(peer.Accept());
        auto seen = events.Wait(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].key, Protocal::Connect);
        EXPECT_EQ(seen[0].buffer->Length(), 0u);
        for (int i = 0; i < 500 && !client.IsConnected(); ++i) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(client.IsConnected());
    }

    std::shared_ptr<engine::MemoryLogSink> log = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scopedLog{log};
    TcpPeer peer{GetParam()};
    Events events;
    SocketClient client{events.Sink()};
};

TEST_P(ThreadedSocketClient, DeliversFramesInOrderWhateverTheReadsLookLike) {
    Connect();
    Bytes two{0, 2, 'h', 'i', 0, 1, '!'};
    ASSERT_TRUE(peer.Send(two));
    Bytes slow{0, 3, 'a', 'b', 'c'};
    ASSERT_TRUE(peer.SendByteByByte(slow));
    // An empty frame is cut only once one more byte follows it.
    ASSERT_TRUE(peer.Send(Bytes{0, 0}));
    auto seen = events.Wait(5, 300ms);
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_TRUE(peer.Send(Bytes{0}));
    seen = events.Wait(5);
    ASSERT_EQ(seen.size(), 5u);

    const std::vector<Bytes> expected = {Delivered({0, 2, 'h', 'i'}), Delivered({0, 1, '!'}),
                                         Delivered(slow), Delivered({0, 0})};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i + 1].key, 0);
        EXPECT_EQ(seen[i + 1].buffer->ToBytes(), expected[i]);
    }
    EXPECT_EQ(seen[4].buffer->ToBytes(), (Bytes{2, 0, 0, 0, 0, 0}));
}

TEST_P(ThreadedSocketClient, SendsBytesExactlyAsGiven) {
    Connect();
    client.Send({0, 3, 'x', 'y', 'z'});
    client.Send({1, 2});
    auto received = peer.Receive(7);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, (Bytes{0, 3, 'x', 'y', 'z', 1, 2}));
}

TEST_P(ThreadedSocketClient, PeerCloseAndResetBecomeEventsAfterTheSocketCloses) {
    struct Case {
        const char* name;
        void (TcpPeer::*end)();
        int code;
    };
    for (const Case& c : {Case{"close", &TcpPeer::Close, Protocal::Disconnect},
                          Case{"reset", &TcpPeer::Reset, Protocal::Exception}}) {
        SCOPED_TRACE(c.name);
        Events local;
        SocketClient fresh(local.Sink());
        fresh.Connect(peer.Host(), peer.Port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(local.Wait(1).size(), 1u);
        // A half frame in flight must not survive the close.
        ASSERT_TRUE(peer.Send(Bytes{0, 9, 1}));
        (peer.*c.end)();
        auto seen = local.Wait(2);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].key, c.code);
        EXPECT_EQ(seen[1].buffer->ToBytes(),
                  (Bytes{static_cast<uint8_t>(c.code), static_cast<uint8_t>(c.code >> 8)}));
        EXPECT_FALSE(fresh.IsConnected());
    }
    EXPECT_TRUE(log->Contains("Socket closed: bytesRead < 1"));
}

// Garbage is only ever read as lengths: a flood of 0xFF makes largest frames, the rest waits,
// and a close in the middle of a frame is an ordinary 103.
TEST_P(ThreadedSocketClient, GarbageFloodThenCloseMidFrame) {
    Connect();
    Bytes flood(4 * 65537 + 1000, 0xFF);
    ASSERT_TRUE(peer.Send(flood));
    peer.Close();
    auto seen = events.Wait(6);
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(seen[i].key, 0);
        EXPECT_EQ(seen[i].buffer->Length(), 4u + 65537u);
    }
    EXPECT_EQ(seen[5].key, Protocal::Disconnect);
}

TEST_P(ThreadedSocketClient, NothingIsQueuedUnderTheRestartFlag) {
    Connect();
    SocketClient::SetRestart(true);
    ASSERT_TRUE(peer.Send(Bytes{0, 1, 5}));
    peer.Close();
    auto seen = events.Settle(300ms);
    SocketClient::SetRestart(false);
    EXPECT_EQ(seen.size(), 1u);
}

// A read already past the flag check when the reload sets the flag must be in the queue by the
// time SetRestart returns, so that the reload's Clear drops it.
TEST_P(ThreadedSocketClient, NoEventOutlivesTheRestartFlagAndTheClear) {
    host::SocketEventQueue queue;
    std::atomic<bool> inSink{false};
    SocketClient slow([&](const host::SocketEvents& run) {
        if (run.Key(0) == 0) {
            inSink = true;
            std::this_thread::sleep_for(100ms);
        }
        queue.Add(run);
    });
    slow.Connect(peer.Host(), peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(peer.Send(Bytes{0, 1, 5}));
    for (int i = 0; i < 2000 && !inSink; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(inSink);
    SocketClient::SetRestart(true);
    queue.Clear();
    std::this_thread::sleep_for(200ms);
    bool empty = queue.Empty();
    SocketClient::SetRestart(false);
    EXPECT_TRUE(empty);
}

// A connect that completes after a newer Connect or a Close was asked for must not mark the
// client connected: a send would then reach the newer attempt before its own connect completed
// (failing it) or be dropped without a word. The client holds the first connect's completion
// on its I/O thread while the newer request is made, then the sink (on that thread, before
// anything else can run there) looks at the client as the scripts would and sends.
TEST_P(ThreadedSocketClient, SendsReachOnlyTheAttemptWhoseConnectCompleted) {
    enum class Then { SecondConnect, Close };
    for (Then then : {Then::SecondConnect, Then::Close}) {
        SCOPED_TRACE(then == Then::SecondConnect ? "second connect" : "close");
        TcpPeer first(GetParam());
        TcpPeer second(GetParam());
        host::SocketEventQueue queue;
        std::mutex mutex;
        std::vector<bool> connectedAtEvent; // IsConnected() as each 101 reached the sink
        // Set before the first connect and kept until the client is gone, for the sink.
        std::atomic<SocketClient*> self{nullptr};
        auto held = std::make_unique<SocketClient>([&](const host::SocketEvents& run) {
            if (run.Key(0) == Protocal::Connect) {
                SocketClient* target = self.load();
                bool connected = target->IsConnected();
                {
                    std::scoped_lock lock(mutex);
                    connectedAtEvent.push_back(connected);
                }
                if (connected) {
                    target->Send({7, 7, 7});
                }
            }
            queue.Add(run);
        });
        self = held.get();
        held->HoldConnectsForTesting(true);
        held->Connect(first.Host(), first.Port());
        ASSERT_TRUE(first.Accept());
        ASSERT_TRUE(held->WaitForHeldConnect(5s));
        if (then == Then::SecondConnect) {
            held->Connect(second.Host(), second.Port());
        } else {
            held->Close();
        }
        held->HoldConnectsForTesting(false);
        const size_t expected = then == Then::SecondConnect ? 2 : 1;
        for (int i = 0; i < 2500; ++i) {
            std::scoped_lock lock(mutex);
            if (connectedAtEvent.size() >= expected) {
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        {
            std::scoped_lock lock(mutex);
            ASSERT_FALSE(connectedAtEvent.empty());
            EXPECT_FALSE(connectedAtEvent[0]) << "the replaced attempt counted as connected";
            EXPECT_EQ(connectedAtEvent.size(), expected);
        }
        if (then == Then::SecondConnect) {
            ASSERT_TRUE(second.Accept());
            auto received = second.Receive(3);
            ASSERT_TRUE(received);
            EXPECT_EQ(*received, (Bytes{7, 7, 7}));
            std::scoped_lock lock(mutex);
            EXPECT_TRUE(connectedAtEvent.back());
        }
        EXPECT_FALSE(first.Receive(1, 100ms)) << "bytes reached the replaced attempt";
        EXPECT_FALSE(log->Contains("Socket write failed"));
        held.reset();
        for (const auto& event : queue.TakeAll()) {
            EXPECT_NE(event.key, Protocal::Exception);
        }
    }
}

// A server that floods the client meets a closed window: once the queue holds its bound the
// client stops reading, the server's writes stall, and the queue never holds much more than the
// bound. Draining lets the rest through, every frame in order, then the close.
TEST_P(ThreadedSocketClient, AFloodStopsAtTheQueueBoundThenFlowsWhenDrained) {
    constexpr size_t kBound = 256 * 1024;
    constexpr size_t kPayload = 100;
    host::SocketEventQueue queue;
    queue.SetCapacity(kBound);
    SocketClient flooded([&](const host::SocketEvents& run) { queue.Add(run); },
                         [&] { return queue.HasRoom(); });
    flooded.Connect(peer.Host(), peer.Port());
    ASSERT_TRUE(peer.Accept());
    // Frames numbered by their first payload byte, so that order and loss show.
    Bytes pattern;
    for (int i = 0; i < 256; ++i) {
        pattern.push_back(0);
        pattern.push_back(static_cast<uint8_t>(kPayload));
        pattern.insert(pattern.end(), kPayload, static_cast<uint8_t>(i));
    }
    constexpr size_t kMaxFlood = size_t{512} << 20;
    const size_t sent = peer.Flood(pattern, 300ms, kMaxFlood);
    EXPECT_LT(sent, kMaxFlood) << "the server's writes never stalled";
    EXPECT_TRUE(flooded.IsReadingPaused());
    // One read's frames may land after the bound was reached.
    EXPECT_LE(queue.HeldBytes(), kBound + 2 * host::FrameDecoder::kCapacity);
    peer.Close();

    const size_t frames = sent / (kPayload + 2);
    size_t seen = 0;
    bool closed = false;
    bool inOrder = true;
    for (int i = 0; i < 5000 && !closed; ++i) {
        for (const auto& event : queue.TakeAll()) {
            if (event.key == 0) {
                const Bytes& bytes = event.buffer->ToBytes();
                inOrder = inOrder && bytes.size() == kPayload + 6 &&
                          bytes[6] == static_cast<uint8_t>(seen % 256);
                ++seen;
            } else {
                closed = event.key == Protocal::Disconnect;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen, frames);
    EXPECT_TRUE(inOrder);
}

TEST_P(ThreadedSocketClient, SendWhileClosedIsDroppedWithAWarning) {
    client.Send({1, 2, 3});
    EXPECT_TRUE(log->Contains("client.connected----->>false"));
    Connect();
    client.Close();
    EXPECT_TRUE(peer.WaitForClose());
    client.Send({4});
    EXPECT_EQ(log->Count("client.connected----->>false"), 2u);
    // A close by the host itself tells the scripts nothing.
    EXPECT_EQ(events.Settle().size(), 1u);
}

TEST_P(ThreadedSocketClient, ConnectToASilentAddressTimesOut) {
    SilentListener silent(GetParam());
    auto start = std::chrono::steady_clock::now();
    client.Connect(silent.Host(), silent.Port());
    auto seen = events.Wait(1, 5s);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, Protocal::Exception);
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_TRUE(log->Contains("Socket connect timed out after 1000 ms"));
}

TEST_P(ThreadedSocketClient, ConnectToAClosedPortIsAnException) {
    int port = 0;
    {
        TcpPeer gone(GetParam());
        port = gone.Port();
    }
    client.Connect(peer.Host(), port);
    auto seen = events.Wait(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, Protocal::Exception);
}

std::string FamilyName(const testing::TestParamInfo<IpFamily>& param) {
    return param.param == IpFamily::V4 ? "IPv4" : "IPv6";
}

INSTANTIATE_TEST_SUITE_P(Loopback, ThreadedSocketClient,
                         testing::Values(IpFamily::V4, IpFamily::V6), FamilyName);

// An empty host or a port that does not fit 16 bits connects nowhere (a wider port must not
// wrap to another one) and tells the scripts nothing.
TEST(ThreadedSocketClientAddress, UnusableAddressesConnectNowhere) {
    TcpPeer peer;
    struct Case {
        std::string host;
        int port;
        const char* error;
    };
    const Case cases[] = {
        {"", 4000, "host invalid"},
        {peer.Host(), peer.Port() + 65536, "the port is out of range"},
        {peer.Host(), 0, "the port is out of range"},
        {peer.Host(), -1, "the port is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        auto log = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scoped(log);
        Events events;
        SocketClient client(events.Sink());
        client.Connect(c.host, c.port);
        EXPECT_FALSE(peer.Accept(200ms));
        EXPECT_TRUE(log->ContainsSubstring(c.error));
        EXPECT_TRUE(events.Settle(50ms).empty());
        EXPECT_FALSE(client.IsConnected());
    }
}

} // namespace
