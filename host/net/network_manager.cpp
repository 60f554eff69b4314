#include "host/net/network_manager.h"

#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"

namespace host {

VANTROK_REGISTER_TYPE(NetworkManager) {}

SocketEventQueue NetworkManager::s_events;
ReadBufferPool NetworkManager::s_buffers;

NetworkManager::NetworkManager()
    : m_socket([](const SocketEvents& events) { s_events.Add(events); },
               [] { return s_events.HasRoom(); }) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::SendConnect() {
    s_events.SetCapacity(AppConst::SocketReceiveQueueBytes);
    m_socket.Connect(AppConst::SocketAddress, AppConst::SocketPort);
}

void NetworkManager::SendMessage(ByteBuffer& buffer) {
    m_socket.Send(buffer.ToBytes());
    buffer.Close();
}

void NetworkManager::SendBytesMessage(std::span<const uint8_t> bytes) {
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
    Message message(NotiConst::DISPATCH_MESSAGE, &current);
    CachedCommand command(AppFacade::Instance().Dispatcher());
    return s_events.TakeEach(
        [&](int key, std::span<const uint8_t> bytes, std::shared_ptr<ByteBuffer>* queued) {
            current.key = key;
            current.fresh = queued == nullptr;
            current.buffer = queued != nullptr ? std::move(*queued) : s_buffers.Take(bytes);
            // One event's script error must not lose the ones after it.
            try {
                command.Execute(message);
            } catch (const script::LuaException& error) {
                LogScriptError("net.NetWork.dispatch", error);
            }
            current.buffer.reset();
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
