#include "host/net/network_manager.h"

#include "engine/log.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/core/noti_const.h"

namespace host {

VANTROK_REGISTER_TYPE(NetworkManager) {}

SocketEventQueue NetworkManager::s_events;

NetworkManager::NetworkManager()
    : m_socket([](const SocketEvents& events) { s_events.Add(events); }) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::SendConnect() {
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
    // The last drain's list, reused; a drain started by a dispatch finds none and makes its own.
    static std::vector<SocketMessage> spare;
    std::vector<SocketMessage> events = std::move(spare);
    s_events.TakeAll(events);
    for (auto& event : events) {
        // One event's script error must not lose the ones after it.
        try {
            AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
        } catch (const script::LuaException& error) {
            LogScriptError("net.NetWork.dispatch", error);
        }
    }
    size_t count = events.size();
    events.clear();
    spare = std::move(events);
    return count;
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
