#pragma once
// The named manager "NetworkManager": the game server's socket for the scripts.
//
// Socket events arrive on the socket's I/O thread and are queued under the manager's static
// lock; DrainEvents, once per frame on the main thread, turns each into one "DispatchMessage"
// message, in arrival order.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/core/base.h"
#include "host/net/byte_buffer.h"
#include "host/net/socket_client.h"
#include "host/net/socket_event_queue.h"
#include "host/scripthost/lua_manager.h"

namespace host {

class NetworkManager : public Manager {
    VANTROK_OBJECT(NetworkManager, Manager)
    NetworkManager();
    ~NetworkManager() override;

    // Connects to AppConst::SocketAddress at AppConst::SocketPort.
    void SendConnect();
    // Writes the buffer's bytes as they are, then closes the buffer.
    void SendMessage(ByteBuffer& buffer);
    void SendBytesMessage(std::span<const uint8_t> bytes);
    void Close();
    bool IsConnected() const { return m_socket.IsConnected(); }

    static void AddEvent(int key, std::shared_ptr<ByteBuffer> buffer);
    static void Clear();
    // Sends every queued event as a "DispatchMessage" through the facade; returns how many.
    static size_t DrainEvents();

    // The global script functions Network.Start and Network.Unload; Network.<name> with
    // arguments. Nothing happens without the "LuaManager"; script errors are logged.
    void OnInit();
    void Unload();
    template <class... A>
    void CallMethod(const std::string& name, const A&... args);

    // Once per frame: the drain.
    void Update() override;
    // Closes the socket.
    void OnDestroy() override;

private:
    static void LogScriptError(const std::string& what, const std::exception& error);

    static SocketEventQueue s_events;
    // What the scripts' uncollected frames may reach before the drain collects them.
    static size_t s_collectAt;
    SocketClient m_socket;
};

template <class... A>
void NetworkManager::CallMethod(const std::string& name, const A&... args) {
    if (host::LuaManager* lua = LuaManager()) {
        try {
            lua->CallFunction("Network." + name, args...);
        } catch (const script::LuaException& error) {
            LogScriptError("Network." + name, error);
        }
    }
}

} // namespace host
