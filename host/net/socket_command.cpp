#include "host/net/socket_command.h"

#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/net/socket_event_queue.h"
#include "host/scripthost/lua_manager.h"

namespace host {

void SocketCommand::WarnDropped() {
    if (!warnedDropped_) {
        warnedDropped_ = true;
        engine::Log::Warning(
            "Socket events are dropped: the module 'net.NetWork' has no function 'dispatch'.");
    }
}

void SocketCommand::Execute(const IMessage& message) {
    const SocketMessage* body = SocketMessageOf(message.Body());
    if (body == nullptr) {
        return;
    }
    if (!dispatch_.IsValid()) {
        auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        if (lua == nullptr || !lua->IsOpen()) {
            return;
        }
        auto module = lua->CallFunction("require", std::string("net.NetWork"));
        if (module.empty() || module[0].GetKind() != script::LuaValue::Kind::Table) {
            WarnDropped();
            return;
        }
        dispatch_ = module[0].AsTable().GetFunction("dispatch");
        if (!dispatch_.IsValid()) {
            WarnDropped();
            return;
        }
        warnedDropped_ = false;
    }
    if (body->fresh) {
        dispatch_.Call(body->key, script::OneShot<ByteBuffer>{body->buffer});
    } else {
        dispatch_.Call(body->key, body->buffer);
    }
}

} // namespace host
