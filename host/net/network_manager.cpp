/*
 * Joins the socket's I/O thread to the scripts on the main thread through one static queue. The
 * socket's callbacks append events to it and ask it for room; Update drains it once per frame,
 * sending each event through the facade's dispatcher. Outgoing bytes go straight to the socket,
 * which writes them on its own thread. The drain also runs the Lua collector when the frames
 * handed to scripts add up to too much.
 */
#include "host/net/network_manager.h"

#include <algorithm>

#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"

namespace host {

VANTROK_REGISTER_TYPE(NetworkManager) {}

SocketEventQueue NetworkManager::s_events;
size_t NetworkManager::s_collectAt = 0;

// Both callbacks run on the I/O thread and capture nothing, since the queue is static. A false
// from HasRoom pauses reading until the drain has made room.
NetworkManager::NetworkManager()
    : m_socket([](const SocketEvents& events) { s_events.Add(events); },
               [] { return s_events.HasRoom(); }) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::SendConnect() {
    // Set before connecting, so that no frame of the new connection is queued ahead of it.
    s_events.SetCapacity(AppConst::SocketReceiveQueueBytes);
    m_socket.Connect(AppConst::SocketAddress, AppConst::SocketPort);
}

void NetworkManager::SendMessage(ByteBuffer& buffer) {
    m_socket.Send(buffer.ToBytes());
    // Closed even when the socket dropped the bytes for want of a connection, so a caller can't
    // retry with the same buffer.
    buffer.Close();
}

void NetworkManager::SendBytesMessage(std::span<const uint8_t> bytes) {
    // Copied because the write happens later on the I/O thread, when the caller's span may be
    // gone.
    m_socket.Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void NetworkManager::Close() {
    m_socket.Close();
}

void NetworkManager::Update() {
    DrainEvents();
}

void NetworkManager::OnDestroy() {
    m_socket.Close();
}

void NetworkManager::AddEvent(int key, std::shared_ptr<ByteBuffer> buffer) {
    s_events.Add(key, std::move(buffer));
}

void NetworkManager::Clear() {
    s_events.Clear();
}

size_t NetworkManager::DrainEvents() {
    // One message for the whole drain; its body points at the event being dispatched.
    SocketMessage current;
    current.handed = &s_events.Handed();
    Message message(NotiConst::DISPATCH_MESSAGE, &current);
    CachedCommand command(AppFacade::Instance().Dispatcher());
    // The frames handed to the scripts may take a quarter of the bound before they are
    // collected; after a collection, again a quarter (the scripts may keep some).
    const size_t share = s_events.Capacity() / 4;
    // Lowers a limit left high by an earlier drain, but never below one share. With a capacity of
    // 4096 the share is 1024: a limit of 1624 with 100 bytes now handed out becomes 1124.
    s_collectAt = std::max(share, std::min(s_collectAt, current.handed->Get() + share));
    return s_events.TakeEach(
        [&](int key, std::span<const uint8_t> bytes, std::shared_ptr<ByteBuffer>* queued) {
            current.key = key;
            current.fresh = queued == nullptr;
            current.bytes = bytes;
            if (queued != nullptr) {
                current.buffer = std::move(*queued);
            }
            // One event's script error must not lose the ones after it.
            try {
                command.Execute(message);
            } catch (const script::LuaException& error) {
                LogScriptError("net.NetWork.dispatch", error);
            }
            // Also reached after a script error; otherwise the next event without a queued buffer
            // would still carry this one.
            current.buffer.reset();
            if (current.handed->Get() >= s_collectAt) {
                auto* lua = AppFacade::Instance().GetManager<host::LuaManager>(ManagerName::Lua);
                if (lua != nullptr && lua->IsOpen()) {
                    lua->Runtime().CollectGarbage();
                    current.handed->Collected();
                }
                // Raised even when Lua is absent or closed, so the check doesn't repeat for every
                // following event. If 600 bytes survive a share of 1024, the next collection waits
                // for 1624.
                s_collectAt = current.handed->Get() + share;
            }
        });
}

void NetworkManager::OnInit() {
    CallMethod("Start");
}

void NetworkManager::Unload() {
    CallMethod("Unload");
}

void NetworkManager::LogScriptError(const std::string& what, const std::exception& error) {
    const auto* lua = dynamic_cast<const script::LuaException*>(&error);
    engine::Log::Error("Failed to call '{}': {}", what,
                       lua != nullptr ? lua->Message() : error.what());
}

// Base's accessor lives beside the manager it returns.
NetworkManager* Base::NetManager() {
    return Cached(m_NetMgr, ManagerName::Network);
}

} // namespace host
