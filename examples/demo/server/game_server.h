#pragma once
// The demo's game server: players say hello, chat with everyone online, and have their store
// purchases checked (each order granted once, and only with a purchase token). One I/O context
// runs it all, so the sessions share their state without locks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <asio.hpp>

namespace demo_server {

struct ServerOptions {
    uint16_t port = 0; // 0: any free port on 127.0.0.1
    std::map<std::string, int32_t> productGems;
    // Orders already granted, one per line; kept across runs when set.
    std::filesystem::path ordersFile;
    // The server stops once no player has been connected for this long (0: never).
    std::chrono::milliseconds idleExit{0};
    size_t maxPlayers = 64;
    // A player whose unsent frames pass this is dropped instead of holding the server's memory.
    size_t maxQueuedBytes = 1 << 20;
    std::string motd = "Welcome to Tarnwicket";
    std::function<void(const std::string&)> log = [](const std::string&) {};
    // Called once when the server stops, by Stop() or when idle.
    std::function<void()> onStop = [] {};
};

class Session;

class GameServer {
public:
    GameServer(asio::io_context& io, ServerOptions options);
    ~GameServer();

    uint16_t Port() const { return m_port; }
    void Stop();

    // For the sessions.
    void Log(const std::string& line) const { m_options.log(line); }
    const ServerOptions& Options() const { return m_options; }
    void Broadcast(const std::vector<uint8_t>& frame);
    size_t Online() const { return m_sessions.size(); }
    // Grants the order when it is new; persists it first when an orders file is set.
    bool GrantOnce(const std::string& order);
    void Remove(const std::shared_ptr<Session>& session);

private:
    void Accept();
    void ArmIdleTimer();

    ServerOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_idle;
    uint16_t m_port = 0;
    std::set<std::shared_ptr<Session>> m_sessions;
    std::set<std::string> m_granted;
    bool m_stopped = false;
};

} // namespace demo_server
