#include "host/net/socket_command.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "engine/log.h"
#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/net/socket_event_queue.h"
#include "host/scripthost/lua_manager.h"

namespace host {

// A frame straight from the socket, for the scripts.
struct ReceivedFrame {
    std::span<const uint8_t> bytes;
    HandedBytes* handed = nullptr;
};

namespace {

int SentinelCollected(lua_State* L) {
    static_cast<HandedBytes*>(lua_touserdata(L, lua_upvalueindex(1)))->SentinelCollected();
    return 0;
}

// An empty value whose finalizer tells `handed` that a collection cycle ended.
void PushSentinel(lua_State* L, HandedBytes& handed) {
    script::CheckStack(L, 4);
    lua_newuserdata(L, 0);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, &handed);
    lua_pushcclosure(L, SentinelCollected, 1);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    handed.SentinelMade();
}

} // namespace
} // namespace host

// A fresh ByteBuffer for every frame, over a copy of its bytes, in one allocation of the script
// runtime: no host heap, no shared owner, no identity record (nothing else ever pushes it) and no
// finalizer (the buffer views memory of the value itself and owns nothing).
template <>
struct script::Converter<host::ReceivedFrame> {
    static bool Is(lua_State*, int) { return false; }
    static host::ReceivedFrame Get(lua_State*, int idx) { throw BadArgument{idx, Name()}; }
    static void Push(lua_State* L, const host::ReceivedFrame& frame) {
        using host::ByteBuffer;
        const size_t size = sizeof(ByteBuffer) + frame.bytes.size();
        void* object = PushInlineObject(L, typeid(ByteBuffer), size);
        auto* bytes = static_cast<uint8_t*>(object) + sizeof(ByteBuffer);
        if (!frame.bytes.empty()) {
            std::memcpy(bytes, frame.bytes.data(), frame.bytes.size());
        }
        new (object) ByteBuffer(ByteBuffer::View({bytes, frame.bytes.size()}));
        if (frame.handed != nullptr) {
            frame.handed->Add(sizeof(ObjectBox) + size + host::HandedBytes::kOverhead);
            if (!frame.handed->HasSentinel()) {
                host::PushSentinel(L, *frame.handed);
            }
        }
    }
    static std::string Name() { return "ByteBuffer"; }
};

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
        dispatch_.Call(body->key, ReceivedFrame{body->bytes, body->handed});
    } else {
        dispatch_.Call(body->key, body->buffer);
    }
}

} // namespace host
