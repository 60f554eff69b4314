/*
 * Runs a NetworkManager against a TCP peer owned by the test and records what reaches the scripts'
 * dispatch function. The fixture points the static address and port at that peer and installs a
 * lookup whose function appends to one list. A test acts on the peer, runs frames to drain the
 * queue, then checks the records in order. The last test calls SocketCommand directly, with no
 * socket.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/network_manager.h"
#include "host/core/noti_const.h"
#include "host/core/protocal.h"
#include "host/core/socket_command.h"
#include "tests/common/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using host::NetworkManager;
using Bytes = std::vector<uint8_t>;

struct Dispatched {
    int key;
    Bytes bytes;
};

// The path from the server to the scripts' dispatch: socket, framing, queue, per-frame drain,
// "DispatchMessage", SocketCommand.
class ThreadedNetworkManager : public testing::Test {
protected:
    void SetUp() override {
        host::AppFacade::Instance().RegisterCommand(host::NotiConst::DISPATCH_MESSAGE,
                                                    host::CommandOf<host::SocketCommand>());
        // The lookup and the function it returns both capture the fixture, so TearDown has to drop
        // them before the fixture goes.
        host::SocketCommand::SetDispatchLookup([this] {
            ++lookups;
            return [this](int key, const std::shared_ptr<host::ByteBuffer>& buffer) {
                dispatched.push_back({key, buffer->ToBytes()});
            };
        });
        host::AppConst::SocketAddress = peer.Host();
        host::AppConst::SocketPort = peer.Port();
    }
    void TearDown() override {
        host::SocketCommand::SetDispatchLookup(nullptr);
        NetworkManager::Clear();
        host::AppConst::SocketAddress.clear();
        host::AppConst::SocketPort = 0;
    }
    // Runs frames (drains) until `count` events were dispatched or the time-out passes.
    void Frames(size_t count, std::chrono::milliseconds timeout = 5s) {
        // count is the total since the test began: Frames(3) after one event waits for two more. A
        // time-out is not reported here, so callers assert the size before indexing.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (dispatched.size() < count && std::chrono::steady_clock::now() < deadline) {
            NetworkManager::DrainEvents();
            std::this_thread::sleep_for(2ms);
        }
    }

    vantrok::test::TcpPeer peer;
    std::vector<Dispatched> dispatched;
    int lookups = 0;
};

TEST_F(ThreadedNetworkManager, ServerFramesReachTheDispatchWithTheirExactBytes) {
    NetworkManager manager;
    manager.SendConnect();
    ASSERT_TRUE(peer.Accept());
    Frames(1);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].key, host::Protocal::Connect);
    EXPECT_TRUE(dispatched[0].bytes.empty());

    // Two frames in one send, each behind a big-endian 16-bit length: 0,3 before 7 8 9 and 0,1
    // before 5. The dispatched buffer holds the whole frame behind a little-endian 32-bit size, so
    // the first begins 5,0,0,0 for 2 + 3 bytes.
    ASSERT_TRUE(peer.Send(Bytes{0, 3, 7, 8, 9, 0, 1, 5}));
    Frames(3);
    ASSERT_EQ(dispatched.size(), 3u);
    EXPECT_EQ(dispatched[1].key, 0);
    EXPECT_EQ(dispatched[1].bytes, (Bytes{5, 0, 0, 0, 0, 3, 7, 8, 9}));
    EXPECT_EQ(dispatched[2].bytes, (Bytes{3, 0, 0, 0, 0, 1, 5}));
    // The dispatch is looked up once and kept.
    EXPECT_EQ(lookups, 1);

    // 1001 is 0x03E9 and goes out low byte first as E9 03, then the string as length 2,0 and its
    // two letters. With the raw EE that makes 7 bytes, with no frame length in front.
    host::ByteBuffer message;
    message.WriteShort(1001);
    message.WriteString("hi");
    manager.SendMessage(message);
    EXPECT_EQ(message.Length(), 0u);
    manager.SendBytesMessage(Bytes{0xEE});
    auto received = peer.Receive(7);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, (Bytes{0xE9, 0x03, 2, 0, 'h', 'i', 0xEE}));

    peer.Close();
    Frames(4);
    ASSERT_EQ(dispatched.size(), 4u);
    EXPECT_EQ(dispatched[3].key, host::Protocal::Disconnect);
    EXPECT_EQ(dispatched[3].bytes, (Bytes{103, 0}));
}

TEST_F(ThreadedNetworkManager, DestroyingTheManagerClosesTheSocket) {
    {
        NetworkManager manager;
        manager.SendConnect();
        ASSERT_TRUE(peer.Accept());
        // Takes the connect event out first, so the count of 1 below shows that closing from this
        // side adds no event.
        Frames(1);
    }
    EXPECT_TRUE(peer.WaitForClose());
    NetworkManager::DrainEvents();
    EXPECT_EQ(dispatched.size(), 1u);
}

TEST(SocketCommand, IgnoresAMessageWithoutASocketBody) {
    int calls = 0;
    host::SocketCommand::SetDispatchLookup(
        [&] { return [&](int, const std::shared_ptr<host::ByteBuffer>&) { ++calls; }; });
    host::SocketCommand command;
    command.Execute(host::Message(host::NotiConst::DISPATCH_MESSAGE));
    command.Execute(host::Message(host::NotiConst::DISPATCH_MESSAGE, std::string("text")));
    EXPECT_EQ(calls, 0);
    host::SocketCommand::SetDispatchLookup(nullptr);
}

} // namespace
