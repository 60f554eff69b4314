// Byte arrays travel as Lua strings (any bytes, "\0" included). A read past the end of a
// ByteBuffer is a script error naming the read, and leaves the buffer as it was.

#include "host/net/net_bindings.h"

#include "host/net/byte_buffer.h"
#include "host/net/network_manager.h"
#include "script/binding.h"

namespace host {

// A buffer for NetworkManager.AddEvent: a shared one as it is; a received frame's buffer, which
// lives inside its script value, as a copy.
struct EventBuffer {
    // Null when the script value yields no buffer; AddEvent is then handed that null.
    std::shared_ptr<ByteBuffer> buffer;
};

} // namespace host

// Lets a bound function take an EventBuffer parameter. The type test, push and name are those of a
// shared ByteBuffer, so scripts see the ordinary class; only Get differs, because it must also
// find or create an owner for the buffer.
template <>
struct script::Converter<host::EventBuffer> {
    using Shared = Converter<std::shared_ptr<host::ByteBuffer>>;
    static bool Is(lua_State* L, int idx) { return Shared::Is(L, idx); }
    static host::EventBuffer Get(lua_State* L, int idx) {
        // The plain pointer is fetched first, whichever way the script value stores the buffer;
        // ownership is asked about separately below.
        host::ByteBuffer* buffer = ObjectConverter<host::ByteBuffer>::Get(L, idx);
        if (buffer == nullptr) {
            return {};
        }
        if (std::shared_ptr<void> owner = ObjectOwnerAt(L, idx)) {
            // This constructor shares the owner's count while pointing at the buffer, so the event
            // keeps the script's own object alive. Nothing is copied: later writes or reads by the
            // script also show in the event's buffer.
            return {std::shared_ptr<host::ByteBuffer>(owner, buffer)};
        }
        // With no shared owner the buffer would die with its script value. Copy() duplicates the
        // bytes, even those of a view, and keeps the read position, so a partly read message goes
        // on where it was.
        return {std::make_shared<host::ByteBuffer>(buffer->Copy())};
    }
    static void Push(lua_State* L, const host::EventBuffer& value) {
        Shared::Push(L, value.buffer);
    }
    static std::string Name() { return Shared::Name(); }
};

namespace host {
namespace {

// Borrows the characters, so the span is good only while the string lives unchanged. The
// ByteBuffer constructor and WriteBytes copy from it before they return.
std::span<const uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Makes a copy, so the script's string does not depend on the buffer. ToBytes passes the whole
// buffer whatever has been read, while ReadBytes passes one counted array.
std::string AsString(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

void BindNet(script::Bindings& b) {
    // Both constructors return shared pointers, so a buffer made by a script has an owner and is
    // shared, not copied, by the converter above. Length and Remaining go out as doubles, which
    // hold whole numbers exactly up to 2^53.
    b.Class<ByteBuffer>("ByteBuffer")
        .Constructor([] { return std::make_shared<ByteBuffer>(); })
        .Constructor(
            [](const std::string& bytes) { return std::make_shared<ByteBuffer>(AsBytes(bytes)); },
            {"bytes"})
        .Method("WriteByte", [](ByteBuffer& self, uint8_t v) { self.WriteByte(v); }, {"value"})
        .Method("WriteShort", [](ByteBuffer& self, int16_t v) { self.WriteShort(v); }, {"value"})
        .Method("WriteInt", [](ByteBuffer& self, int32_t v) { self.WriteInt(v); }, {"value"})
        .Method("WriteLong", [](ByteBuffer& self, int64_t v) { self.WriteLong(v); }, {"value"})
        .Method("WriteFloat", [](ByteBuffer& self, float v) { self.WriteFloat(v); }, {"value"})
        .Method("WriteDouble", [](ByteBuffer& self, double v) { self.WriteDouble(v); }, {"value"})
        .Method("WriteString", [](ByteBuffer& self, const std::string& v) { self.WriteString(v); },
                {"value"})
        .Method("WriteBytes",
                [](ByteBuffer& self, const std::string& v) { self.WriteBytes(AsBytes(v)); },
                {"value"})
        .Method("ReadByte", [](ByteBuffer& self) { return self.ReadByte(); })
        .Method("ReadShort", [](ByteBuffer& self) { return self.ReadShort(); })
        .Method("ReadInt", [](ByteBuffer& self) { return self.ReadInt(); })
        .Method("ReadLong", [](ByteBuffer& self) { return self.ReadLong(); })
        .Method("ReadFloat", [](ByteBuffer& self) { return self.ReadFloat(); })
        .Method("ReadDouble", [](ByteBuffer& self) { return self.ReadDouble(); })
        .Method("ReadString", [](ByteBuffer& self) { return self.ReadString(); })
        .Method("ReadBytes", [](ByteBuffer& self) { return AsString(self.ReadBytes()); })
        .Method("ToBytes", [](ByteBuffer& self) { return AsString(self.Bytes()); })
        .Method("Close", [](ByteBuffer& self) { self.Close(); })
        .Property("Length", [](ByteBuffer& self) { return static_cast<double>(self.Length()); })
        .Property("Remaining",
                  [](ByteBuffer& self) { return static_cast<double>(self.Remaining()); });

    // AddEvent and Clear are called on an instance in scripts but forward to static functions,
    // which are not told which manager was used. The other members act on the instance itself.
    b.Class<NetworkManager>("NetworkManager")
        .Base<engine::Behaviour>()
        .Method("SendConnect", [](NetworkManager& self) { self.SendConnect(); })
        .Method("SendMessage",
                [](NetworkManager& self, ByteBuffer& buffer) { self.SendMessage(buffer); },
                {"buffer"})
        .Method("SendBytesMessage",
                [](NetworkManager& self, const std::string& bytes) {
                    // The span refers to this lambda's string parameter, so bytes needed after the
                    // call have to be copied during it.
                    self.SendBytesMessage(AsBytes(bytes));
                },
                {"bytes"})
        .Method("AddEvent",
                [](NetworkManager&, int key, EventBuffer event) {
                    // The converter has already chosen between sharing and copying, so only the
                    // pointer is moved here.
                    NetworkManager::AddEvent(key, std::move(event.buffer));
                },
                {"key", "buffer"})
        .Method("Clear", [](NetworkManager&) { NetworkManager::Clear(); })
        .Method("Close", [](NetworkManager& self) { self.Close(); })
        .Property("IsConnected", [](NetworkManager& self) { return self.IsConnected(); });

    // What the network folder calls in the scripts.
    b.HostCallsModule("net.NetWork", "dispatch", {{"key", "integer"}, {"buffer", "ByteBuffer"}},
                      "every message from the game server (or a connection event: 101, 102, "
                      "103), once per frame");
    // These names are plain strings that the compiler cannot check against the code making the
    // calls, so a rename has to be made in both places and in the scripts.
    b.HostCalls("Network.Start", {}, "Called when the NetworkManager starts.");
    b.HostCalls("Network.Unload", {}, "Called when the NetworkManager is destroyed.");
}

} // namespace host
