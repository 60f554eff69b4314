/*
 * Accepts loopback connections and runs a Session for each, driven by callbacks on one io_context.
 * Bytes read from a socket go through the session's FrameSplitter to Handle, which answers through
 * Send and reaches the other players through the server's Broadcast. A session leaves m_sessions
 * by its own Close; when the set becomes empty the idle timer is armed. Stop closes acceptor,
 * timer and sessions, so the context can run out of work.
 */
#include "game_server.h"

#include <deque>
#include <fstream>

#include "messages.h"

namespace demo_server {

namespace {

constexpr size_t kMaxNameBytes = 24;
constexpr size_t kMaxChatBytes = 200;

// Names and chat lines as others will see them: control characters become spaces.
std::string Printable(std::string text, size_t maxBytes) {
    // Cutting at a byte limit can split a UTF-8 character. With a limit of 24, a three-byte
    // character starting at offset 22 loses its last byte; the loop drops the byte at 23, the test
    // after it the lead byte at 22, and 22 bytes remain.
    if (text.size() > maxBytes) {
        text.resize(maxBytes);
        while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80) {
            text.pop_back(); // continuation bytes of a cut character
        }
        if (!text.empty() && static_cast<uint8_t>(text.back()) >= 0xC0) {
            text.pop_back(); // its lead byte
        }
    }
    for (char& c : text) {
        // The cast matters where char is signed: bytes of UTF-8 characters would be negative,
        // compare below 0x20 and turn into spaces.
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

// Orders name a line of the orders file: printable and short.
bool ValidOrder(const std::string& order) {
    // A line feed in an order would split it into two lines of the orders file, and an empty order
    // would be skipped when loading. Long orders are refused rather than cut, as two cut alike
    // would count as one.
    if (order.empty() || order.size() > 128) {
        return false;
    }
    for (char c : order) {
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

// One player's connection. Pending reads and writes hold a shared_ptr to it, so it outlives its
// removal from the server's set until their handlers are done. At most one read and one write are
// pending at a time.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(GameServer& server, asio::ip::tcp::socket socket)
        : m_server(server), m_socket(std::move(socket)) {}

    void Start() { Read(); }

    void Send(std::vector<uint8_t> frame) {
        if (m_closed) {
            return;
        }
        m_queuedBytes += frame.size();
        if (m_queuedBytes > m_server.Options().maxQueuedBytes) {
            m_server.Log("drop " + Who() + ": not reading");
            Close();
            return;
        }
        m_queue.push_back(std::move(frame));
        // A longer queue means that a write is already under way, and its handler goes on to this
        // frame. A second async_write now could mix the bytes of two frames.
        if (m_queue.size() == 1) {
            Write();
        }
    }

    void Close() {
        if (m_closed) {
            return;
        }
        // Set first: closing the socket ends pending operations with an error, and their handlers
        // call Close again, which must then do nothing.
        m_closed = true;
        asio::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_server.Remove(shared_from_this());
    }

    const std::string& Name() const { return m_name; }

private:
    std::string Who() const { return m_name.empty() ? "a guest" : m_name; }

    void Read() {
        m_socket.async_read_some(
            asio::buffer(m_chunk), [self = shared_from_this()](asio::error_code error, size_t n) {
                if (error) {
                    // When this side has closed the session, its cancelled read ends here too;
                    // without the test that would be logged as a leave.
                    if (!self->m_closed) {
                        self->m_server.Log("leave " + self->Who());
                    }
                    self->Close();
                    return;
                }
                self->m_frames.Append({self->m_chunk.data(), n});
                while (auto payload = self->m_frames.Next()) {
                    if (!self->Handle(*payload)) {
                        self->m_server.Log("drop " + self->Who() + ": malformed message");
                        self->Close();
                        return;
                    }
                }
                self->Read();
            });
    }

    void Write() {
        // The buffer points into the front frame, so that frame stays queued until the handler
        // runs. push_back on a deque leaves references to its elements valid.
        asio::async_write(m_socket, asio::buffer(m_queue.front()),
                          [self = shared_from_this()](asio::error_code error, size_t) {
                              if (error) {
                                  self->Close();
                                  return;
                              }
                              self->m_queuedBytes -= self->m_queue.front().size();
                              self->m_queue.pop_front();
                              if (!self->m_queue.empty()) {
                                  self->Write();
                              }
                          });
    }

    // False when the message cannot be read; such a client is dropped.
    bool Handle(const std::vector<uint8_t>& payload) {
        MessageReader in(payload);
        const auto id = in.Id();
        if (!id) {
            return false;
        }
        switch (static_cast<MessageId>(*id)) {
        case MessageId::Hello: {
            auto name = in.String();
            if (!name || !in.AtEnd()) {
                return false;
            }
            // A non-empty m_name marks a session as greeted: Broadcast skips the others and their
            // chat is ignored. Hence the fallback name, as an empty one would leave the player out
            // even after a hello.
            m_name = Printable(*name, kMaxNameBytes);
            if (m_name.empty()) {
                m_name = "guest";
            }
            m_server.Log("hello " + m_name);
            Send(MessageWriter(MessageId::Hello)
                     .String(m_server.Options().motd)
                     .Int(static_cast<int32_t>(m_server.Online()))
                     .Frame());
            // Sent after the reply, so the newcomer, who is named by now and gets this too, sees
            // the Hello first.
            m_server.Broadcast(
                MessageWriter(MessageId::Chat).String("Mira").String(m_name + " is here!").Frame());
            return true;
        }
        case MessageId::Chat: {
            auto text = in.String();
            if (!text || !in.AtEnd()) {
                return false;
            }
            if (m_name.empty()) {
                return true; // a chat before hello goes nowhere
            }
            const std::string line = Printable(*text, kMaxChatBytes);
            m_server.Log("chat " + m_name + ": " + line);
            m_server.Broadcast(MessageWriter(MessageId::Chat).String(m_name).String(line).Frame());
            return true;
        }
        case MessageId::OrderCheck: {
            auto order = in.String();
            auto product = in.String();
            auto token = in.String();
            if (!order || !product || !token || !in.AtEnd()) {
                return false;
            }
            const auto& products = m_server.Options().productGems;
            const auto found = products.find(*product);
            // GrantOnce comes last because it records the order. Tested earlier, an order refused
            // for an unknown product or a missing token would be used up and refused from then on.
            const bool granted = found != products.end() && !token->empty() && ValidOrder(*order) &&
                                 m_server.GrantOnce(*order);
            const int32_t gems = granted ? found->second : 0;
            m_server.Log("order " + Printable(*order, 64) + (granted ? " granted " : " refused ") +
                         Printable(*product, 64));
            Send(MessageWriter(MessageId::OrderCheck)
                     .String(*order)
                     .Byte(granted ? 1 : 0)
                     .Int(gems)
                     .Frame());
            return true;
        }
        case MessageId::Ping: {
            auto number = in.Int();
            if (!number || !in.AtEnd()) {
                return false;
            }
            Send(MessageWriter(MessageId::Ping).Int(*number).Frame());
            return true;
        }
        }
        // An unknown id does not drop the client: its payload was already taken whole from the
        // stream, so the next frame can still be read.
        m_server.Log("ignore message " + std::to_string(*id) + " from " + Who());
        return true;
    }

    GameServer& m_server;
    asio::ip::tcp::socket m_socket;
    std::array<uint8_t, 8192> m_chunk{};
    FrameSplitter m_frames;
    std::deque<std::vector<uint8_t>> m_queue;
    size_t m_queuedBytes = 0;
    std::string m_name;
    bool m_closed = false;
};

GameServer::GameServer(asio::io_context& io, ServerOptions options)
    : m_options(std::move(options)), m_acceptor(io), m_idle(io) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), m_options.port);
    // These calls throw on failure, for example when the port is taken. With port 0 the system
    // picks one, so m_port is read back from the bound socket.
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    m_port = m_acceptor.local_endpoint().port();
    if (!m_options.ordersFile.empty()) {
        std::ifstream in(m_options.ordersFile);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) {
                m_granted.insert(line);
            }
        }
    }
    Accept();
    ArmIdleTimer();
}

GameServer::~GameServer() {
    Stop();
}

void GameServer::Stop() {
    if (m_stopped) {
        return;
    }
    // Set before the sessions close: removing the last one calls ArmIdleTimer, which must not
    // start a new wait now.
    m_stopped = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
    m_idle.cancel();
    // Close() removes each from the set.
    auto sessions = m_sessions;
    for (const auto& session : sessions) {
        session->Close();
    }
    m_options.onStop();
}

void GameServer::Accept() {
    m_acceptor.async_accept([this](asio::error_code error, asio::ip::tcp::socket socket) {
        if (m_stopped) {
            return;
        }
        if (!error) {
            // Connections that have not said hello count as well. A refused socket is closed when
            // it goes out of scope.
            if (m_sessions.size() >= m_options.maxPlayers) {
                Log("refuse a player: server full");
            } else {
                asio::error_code ignored;
                socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                auto session = std::make_shared<Session>(*this, std::move(socket));
                m_sessions.insert(session);
                m_idle.cancel();
                Log("connect (" + std::to_string(m_sessions.size()) + " online)");
                session->Start();
            }
        }
        Accept();
    });
}

void GameServer::ArmIdleTimer() {
    if (m_options.idleExit.count() <= 0 || m_stopped) {
        return;
    }
    m_idle.expires_after(m_options.idleExit);
    m_idle.async_wait([this](asio::error_code error) {
        // A cancelled wait arrives with an error. If the timer had already expired when a player
        // connected, the cancel comes too late and error is clear, so the set is checked as well.
        if (!error && m_sessions.empty()) {
            Log("idle: stopping");
            Stop();
        }
    });
}

void GameServer::Broadcast(const std::vector<uint8_t>& frame) {
    auto sessions = m_sessions; // a send may drop a slow player
    for (const auto& session : sessions) {
        if (!session->Name().empty()) {
            session->Send(frame);
        }
    }
}

bool GameServer::GrantOnce(const std::string& order) {
    if (!m_granted.insert(order).second) {
        return false;
    }
    if (!m_options.ordersFile.empty()) {
        std::ofstream out(m_options.ordersFile, std::ios::app);
        out << order << '\n';
        // Flushed before the test so that a failed write, such as on a full disk, shows in the
        // stream's state.
        out.flush();
        if (!out) {
            // Not kept: refuse rather than risk granting it again in the next run.
            m_granted.erase(order);
            Log("orders file not writable: " + m_options.ordersFile.string());
            return false;
        }
    }
    return true;
}

void GameServer::Remove(const std::shared_ptr<Session>& session) {
    m_sessions.erase(session);
    if (m_sessions.empty()) {
        ArmIdleTimer();
    }
}

} // namespace demo_server
