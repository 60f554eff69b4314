// The demo game's server over real loopback sockets: hello and chat between two players, purchase
// checks granting each order once (also across restarts), and the clients it drops. These run
// under ThreadSanitizer too.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "game_server.h"
#include "messages.h"
#include "tests/common/temp_dir.h"

namespace {

using demo_server::FrameSplitter;
using demo_server::MessageId;
using demo_server::MessageReader;
using demo_server::MessageWriter;

// Feeds one frame in pieces of several sizes, because TCP may deliver it cut anywhere, then reads
// its fields back in the order they were written.
TEST(DemoMessages, FramesSurviveAnySplitAndReadsStopAtTheEnd) {
    const auto frame = MessageWriter(MessageId::Chat).String("Ada").String("héllo").Int(-7).Frame();
    // Two bytes of length, two of id, each string with a two-byte length before it, and four for
    // the number: 21 in all. "héllo" counts six, as é takes two bytes in UTF-8.
    ASSERT_EQ(frame.size(), 2u + 2 + (2 + 3) + (2 + 6) + 4);
    EXPECT_EQ(frame[0], 0);
    // The length leaves out its own two bytes, so a frame of 21 bytes announces 19.
    EXPECT_EQ(frame[1], frame.size() - 2) << "big-endian length";

    // Single bytes split even the length prefix, and pieces of three cut through fields. The last
    // size delivers everything at once.
    for (size_t chunk : {size_t{1}, size_t{3}, frame.size()}) {
        FrameSplitter splitter;
        std::vector<std::vector<uint8_t>> payloads;
        for (size_t at = 0; at < frame.size(); at += chunk) {
            splitter.Append({frame.data() + at, std::min(chunk, frame.size() - at)});
            while (auto payload = splitter.Next()) {
                payloads.push_back(*payload);
            }
        }
        ASSERT_EQ(payloads.size(), 1u) << "chunk " << chunk;
        MessageReader in(payloads[0]);
        EXPECT_EQ(in.Id(), uint16_t(MessageId::Chat));
        EXPECT_EQ(in.String(), "Ada");
        EXPECT_EQ(in.String(), "héllo");
        EXPECT_EQ(in.Int(), -7);
        EXPECT_TRUE(in.AtEnd());
        // Reading past the end yields nullopt, so a caller can tell a missing field from a zero or
        // an empty string.
        EXPECT_EQ(in.Byte(), std::nullopt);
        EXPECT_EQ(in.String(), std::nullopt);
    }
}

TEST(DemoMessages, AStringTooLongForAFrameIsCutAtACharacter) {
    const std::string text(70000, 'a');
    // 65530 single bytes and three characters of two bytes make 65536, one more than a two-byte
    // length can express, so the cut falls near the wide characters.
    const std::string wide = std::string(65530, 'b') + "ééé";
    for (const std::string& value : {text, wide}) {
        const auto frame = MessageWriter(MessageId::Chat).String(value).Frame();
        FrameSplitter splitter;
        splitter.Append(frame);
        auto payload = splitter.Next();
        ASSERT_TRUE(payload);
        EXPECT_LE(payload->size(), demo_server::kMaxPayload);
        MessageReader in(*payload);
        in.Id();
        auto read = in.String();
        ASSERT_TRUE(read);
        EXPECT_EQ(value.compare(0, read->size(), *read), 0);
        // Looks at the first byte that was dropped. UTF-8 continuation bytes have the top bits 10,
        // so a cut at 65531, inside the first é, would find one there and fail.
        EXPECT_NE(static_cast<uint8_t>(value[read->size()]) & 0xC0, 0x80) << "not mid-character";
    }
}

// A blocking loopback client whose every wait is bounded.
class Client {
public:
    // receiveBuffer > 0: a small window, set before connecting so that it holds.
    explicit Client(uint16_t port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The window is negotiated while connecting, so a buffer size set later might not limit
        // what the peer sends.
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome is stored for Connected, since ASSERT_* cannot be used in a constructor.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_fd); }

    bool Connected() const { return m_connected; }

    void Send(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // The next whole payload, nullopt after two seconds without one or when the server closes.
    std::optional<std::vector<uint8_t>> Receive() {
        // A fixed deadline rather than a timeout per poll, so a peer that trickles partial frames
        // cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (true) {
            // Looks at bytes already received first: one recv may bring several frames, and the
            // next one may be complete without anything new on the socket.
            if (auto payload = m_frames.Next()) {
                return payload;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both count
            // as closed by the server, whereas a timeout above does not.
            if (n <= 0) {
                m_closedByServer = true;
                return std::nullopt;
            }
            m_frames.Append({chunk, size_t(n)});
        }
    }

    // The fields of the next chat line: (from, text).
    std::pair<std::string, std::string> ReceiveChat() {
        auto payload = Receive();
        if (!payload) {
            return {"<nothing>", ""};
        }
        MessageReader in(*payload);
        if (in.Id() != uint16_t(MessageId::Chat)) {
            return {"<not chat>", ""};
        }
        // Braces evaluate from left to right, so the sender is read before the text. Function
        // arguments would not guarantee that.
        return {in.String().value_or("?"), in.String().value_or("?")};
    }

    // Makes a single Receive, which may wait two seconds. A payload that is still pending is
    // consumed and gives false, so read what is expected before calling this.
    bool ClosedByServer() {
        Receive();
        return m_closedByServer;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closedByServer = false;
    FrameSplitter m_frames;
};

using Line = std::pair<std::string, std::string>;

// Runs the server's event loop on a thread of its own while the test body plays the clients with
// blocking calls. Start must come before Join or Port, and the server may be destroyed only after
// the loop's thread has been joined.
class ThreadedDemoServer : public testing::Test {
protected:
    void Start(demo_server::ServerOptions options = {}) {
        options.productGems = {{"gem250", 250}};
        // The default lies in the fixture's own folder, so it outlives a Restart and the next
        // server finds the orders of the one before.
        if (options.ordersFile.empty()) {
            options.ordersFile = std::filesystem::path(dir.Path()) / "orders.txt";
        }
        // The server is built before the loop starts, because run returns at once when the context
        // has no work.
        m_server = std::make_unique<demo_server::GameServer>(m_io, options);
        m_thread = std::thread([this] { m_io.run(); });
    }

    void Restart() {
        Shutdown();
        // After run has returned, the context must be restarted or the next run would return
        // immediately. Start then uses default options, so any given to the first Start do not
        // carry over.
        m_io.restart();
        Start();
    }

    void Shutdown() {
        if (m_thread.joinable()) {
            // Posted so that Stop runs on the loop's thread and does not race with the server's
            // handlers. The join then waits for run to return before the server is destroyed.
            asio::post(m_io, [this] { m_server->Stop(); });
            m_thread.join();
        }
        m_server.reset();
    }

    // Runs after a failed assertion too. Destroying a thread that is still joinable would
    // terminate the program.
    void TearDown() override { Shutdown(); }

    uint16_t Port() const { return m_server->Port(); }

    // A client that said hello as `name`, with the welcome and its own arrival read.
    std::unique_ptr<Client> Join(const std::string& name, int receiveBuffer = 0) {
        auto client = std::make_unique<Client>(Port(), receiveBuffer);
        EXPECT_TRUE(client->Connected());
        client->Send(MessageWriter(MessageId::Hello).String(name).Frame());
        auto welcome = client->Receive();
        EXPECT_TRUE(welcome);
        if (welcome) {
            MessageReader in(*welcome);
            EXPECT_EQ(in.Id(), uint16_t(MessageId::Hello));
            EXPECT_EQ(in.String(), "Welcome to Tarnwicket");
            // The welcome carries the number of players online, which tests use to count them
            // without asking the server object from another thread.
            m_lastOnline = in.Int().value_or(-1);
        }
        std::string shown = name;
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        const Line arrival("Mira", shown + " is here!");
        // Reading its own arrival here leaves the new client's stream empty, so the next line it
        // receives belongs to the test. Players already online get the same line and must read it
        // themselves.
        EXPECT_EQ(client->ReceiveChat(), arrival);
        return client;
    }

    // (granted, gems) of one order check.
    std::pair<bool, int32_t> Check(Client& client, const std::string& order,
                                   const std::string& product, const std::string& token) {
        client.Send(MessageWriter(MessageId::OrderCheck)
                        .String(order)
                        .String(product)
                        .String(token)
                        .Frame());
        auto answer = client.Receive();
        if (!answer) {
            // ASSERT_* needs a void function, so the failure is recorded and a pair that no case
            // expects is returned.
            ADD_FAILURE() << "no answer for " << order;
            return {false, -1};
        }
        MessageReader in(*answer);
        EXPECT_EQ(in.Id(), uint16_t(MessageId::OrderCheck));
        EXPECT_EQ(in.String(), order);
        const bool granted = in.Byte().value_or(0) == 1;
        return {granted, in.Int().value_or(-1)};
    }

    vantrok::test::TempDir dir;
    int32_t m_lastOnline = -1;

private:
    // Declared before the server, so the context is destroyed after the server that holds a
    // reference to it.
    asio::io_context m_io;
    std::unique_ptr<demo_server::GameServer> m_server;
    std::thread m_thread;
};

TEST_F(ThreadedDemoServer, PlayersHearEachOtherInOrder) {
    Start();
    auto ada = Join("Ada");
    EXPECT_EQ(m_lastOnline, 1);
    auto bo = Join("Bo\nb");
    EXPECT_EQ(m_lastOnline, 2);
    EXPECT_EQ(ada->ReceiveChat(), Line("Mira", "Bo b is here!")) << "control characters blanked";

    ada->Send(MessageWriter(MessageId::Chat).String("first").Frame());
    ada->Send(MessageWriter(MessageId::Chat).String("second").Frame());
    for (Client* client : {ada.get(), bo.get()}) {
        EXPECT_EQ(client->ReceiveChat(), Line("Ada", "first"));
        EXPECT_EQ(client->ReceiveChat(), Line("Ada", "second"));
    }

    // A guest who never said hello neither speaks nor hears.
    Client guest(Port());
    guest.Send(MessageWriter(MessageId::Chat).String("psst").Frame());
    guest.Send(MessageWriter(MessageId::Ping).Int(42).Frame());
    // Messages of one connection are handled in order, so a pong as the first answer shows that
    // the chat before it brought no reply.
    auto pong = guest.Receive();
    ASSERT_TRUE(pong);
    MessageReader in(*pong);
    EXPECT_EQ(in.Id(), uint16_t(MessageId::Ping));
    EXPECT_EQ(in.Int(), 42) << "the chat before it produced nothing";
    bo->Send(MessageWriter(MessageId::Chat).String("still here").Frame());
    // This being Ada's next line also shows that the guest's text never reached her.
    EXPECT_EQ(ada->ReceiveChat(), Line("Bo b", "still here"));
}

TEST_F(ThreadedDemoServer, EachOrderIsGrantedOnceEvenAfterARestart) {
    Start();
    auto ada = Join("Ada");
    struct Case {
        const char* order;
        const char* product;
        const char* token;
        bool granted;
        int32_t gems;
    };
    // The order of the rows matters: the second repeats the first one's order id and is refused
    // only because that was granted just before. The last row shows that the refusals do not stop
    // later grants.
    const Case cases[] = {
        {"GPA.1", "gem250", "token", true, 250},
        {"GPA.1", "gem250", "token", false, 0},  // the same order again
        {"GPA.2", "gem250", "", false, 0},       // no purchase token
        {"GPA.3", "gem999", "token", false, 0},  // not a product of ours
        {"GPA\n4", "gem250", "token", false, 0}, // not a line of the orders file
        {"GPA.5", "gem250", "token", true, 250},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(*ada, c.order, c.product, c.token), std::make_pair(c.granted, c.gems))
            << c.order;
    }
    ada.reset();
    Restart();
    auto again = Join("Ada");
    // The new server can know this order only from the orders file. The next check shows that it
    // still grants an order it has not seen.
    EXPECT_EQ(Check(*again, "GPA.1", "gem250", "token"), std::make_pair(false, 0));
    EXPECT_EQ(Check(*again, "GPA.6", "gem250", "token"), std::make_pair(true, 250));
}

TEST_F(ThreadedDemoServer, MalformedAndStalledPlayersAreDroppedAlone) {
    demo_server::ServerOptions options;
    // 16384 bytes hold about 77 of the chat lines sent below: each takes 211 bytes, with 200 of
    // text, the sender's name and the framing.
    options.maxQueuedBytes = 16 * 1024;
    Start(options);
    auto ada = Join("Ada");

    // A hello whose string runs past the payload.
    Client broken(Port());
    // The frame is complete, with four bytes announced and four sent: the id, then a string length
    // with nothing behind it. The drop therefore comes from the content and not from waiting for
    // more.
    broken.Send({0, 4, 1, 0, 9, 0});
    EXPECT_TRUE(broken.ClosedByServer());

    // A player who never reads while the others chat is dropped once its backlog passes the cap.
    auto stalled = Join("Sleepy", 4096);
    EXPECT_EQ(ada->ReceiveChat().second, "Sleepy is here!");
    const std::string line(200, 'x');
    bool dropped = false;
    for (int i = 0; i < 30000 && !dropped; ++i) {
        ada->Send(MessageWriter(MessageId::Chat).String(line).Frame());
        // Ada reads each echo before sending again, so her own backlog stays small and only the
        // silent player reaches the cap.
        EXPECT_EQ(ada->ReceiveChat().second, line);
        if (i % 100 == 99) {
            // Still online: a fresh join counts the players.
            auto probe = Join("Probe");
            // With the probe counted, three are online while the stalled player remains, and two
            // once it is gone.
            dropped = m_lastOnline == 2;
            // Ada must consume the arrival line, or the next round would read it in place of her
            // echo.
            EXPECT_EQ(ada->ReceiveChat().second, "Probe is here!");
        }
    }
    EXPECT_TRUE(dropped) << "the stalled player is still online";
}

// Has no second thread: the loop runs inside the test for set spans, so the flag needs no locking.
TEST(ThreadedDemoServerIdle, StopsWhenNobodyHasBeenOnlineForItsIdleTime) {
    asio::io_context io;
    demo_server::ServerOptions options;
    options.idleExit = std::chrono::milliseconds(100);
    bool stopped = false;
    options.onStop = [&stopped] { stopped = true; };
    demo_server::GameServer server(io, options);
    {
        Client client(server.Port());
        ASSERT_TRUE(client.Connected());
        // Three times the idle limit with a client connected. It never says hello, so an open
        // connection alone is enough to keep the server up.
        io.run_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(stopped) << "someone is online";
    }
    // The client was closed at the end of the block, so the idle time can now run out. Three
    // seconds is only an upper bound, since run_for returns early once no work is left.
    io.run_for(std::chrono::seconds(3));
    EXPECT_TRUE(stopped);
}

} // namespace
