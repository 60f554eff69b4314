// Byte arrays travel as Lua strings (any bytes, "\0" included). A read past the end of a
// ByteBuffer is a script error naming the read, and leaves the buffer as it was.

#include "host/core/core_bindings.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "host/core/app_const.h"
#include "host/core/byte_buffer.h"
#include "host/core/facade.h"
#include "host/core/lua_helper.h"
#include "host/core/manager_name.h"
#include "host/core/network_manager.h"
#include "host/core/object_pool_manager.h"
#include "host/core/panel_manager.h"
#include "host/core/sound_manager.h"
#include "host/core/timer_manager.h"
#include "host/core/util.h"
#include "host/resources/resource_manager.h"
#include "script/binding.h"
#include "script/lua_ref.h"

namespace host {
namespace {

std::span<const uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A trailing script argument of any kind; nil and absent both read as nullopt.
using OptionalArg = std::optional<script::LuaValue>;

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void BindByteBuffer(script::Bindings& b) {
    b.Class<ByteBuffer>("ByteBuffer")
        .Constructor([] { return std::make_shared<ByteBuffer>(); })
        .Constructor(
            [](const std::string& bytes) { return std::make_shared<ByteBuffer>(AsBytes(bytes)); })
        .Method("WriteByte", [](ByteBuffer& self, uint8_t v) { self.WriteByte(v); })
        .Method("WriteShort", [](ByteBuffer& self, int16_t v) { self.WriteShort(v); })
        .Method("WriteInt", [](ByteBuffer& self, int32_t v) { self.WriteInt(v); })
        .Method("WriteLong", [](ByteBuffer& self, int64_t v) { self.WriteLong(v); })
        .Method("WriteFloat", [](ByteBuffer& self, float v) { self.WriteFloat(v); })
        .Method("WriteDouble", [](ByteBuffer& self, double v) { self.WriteDouble(v); })
        .Method("WriteString", [](ByteBuffer& self, const std::string& v) { self.WriteString(v); })
        .Method("WriteBytes",
                [](ByteBuffer& self, const std::string& v) { self.WriteBytes(AsBytes(v)); })
        .Method("ReadByte", [](ByteBuffer& self) { return self.ReadByte(); })
        .Method("ReadShort", [](ByteBuffer& self) { return self.ReadShort(); })
        .Method("ReadInt", [](ByteBuffer& self) { return self.ReadInt(); })
        .Method("ReadLong", [](ByteBuffer& self) { return self.ReadLong(); })
        .Method("ReadFloat", [](ByteBuffer& self) { return self.ReadFloat(); })
        .Method("ReadDouble", [](ByteBuffer& self) { return self.ReadDouble(); })
        .Method("ReadString", [](ByteBuffer& self) { return self.ReadString(); })
        .Method("ReadBytes", [](ByteBuffer& self) { return AsString(self.ReadBytes()); })
        .Method("ToBytes", [](ByteBuffer& self) { return AsString(self.ToBytes()); })
        .Method("Close", [](ByteBuffer& self) { self.Close(); })
        .Property("Length", [](ByteBuffer& self) { return static_cast<double>(self.Length()); })
        .Property("Remaining",
                  [](ByteBuffer& self) { return static_cast<double>(self.Remaining()); });
}

void BindManagers(script::Bindings& b) {
    b.Class<NetworkManager>("NetworkManager")
        .Base<engine::Behaviour>()
        .Method("SendConnect", [](NetworkManager& self) { self.SendConnect(); })
        .Method("SendMessage",
                [](NetworkManager& self, ByteBuffer& buffer) { self.SendMessage(buffer); })
        .Method("SendBytesMessage",
                [](NetworkManager& self, const std::string& bytes) {
                    self.SendBytesMessage(AsBytes(bytes));
                })
        .Method("AddEvent",
                [](NetworkManager&, int key, std::shared_ptr<ByteBuffer> buffer) {
                    NetworkManager::AddEvent(key, std::move(buffer));
                })
        .Method("Clear", [](NetworkManager&) { NetworkManager::Clear(); })
        .Method("Close", [](NetworkManager& self) { self.Close(); })
        .Property("IsConnected", [](NetworkManager& self) { return self.IsConnected(); });

    b.Class<SoundManager>("SoundManager")
        .Base<engine::Behaviour>()
        .Field("musicVolume", &SoundManager::musicVolume)
        .Field("soundVolume", &SoundManager::soundVolume)
        .Field("mute", &SoundManager::mute)
        .Method("PlayBacksound",
                [](SoundManager& self, const std::string& name, std::optional<bool> loop) {
                    self.PlayBacksound(name, loop.value_or(true));
                })
        .Method("StopBacksound", [](SoundManager& self) { self.StopBacksound(); })
        .Method("PlaySound",
                [](SoundManager& self, const std::string& name) { self.PlaySound(name); })
        .Property("CurrentBacksound", [](SoundManager& self) { return self.CurrentBacksound(); })
        .Method("Played", [](SoundManager& self) { return self.Played(); });

    b.Class<TimerManager>("TimerManager")
        .Base<engine::Behaviour>()
        .Method("AddTimer",
                [](TimerManager& self, double interval, int repeat, script::LuaFunction callback) {
                    // The timer owns the handle; a closed state makes the call a no-op.
                    return self.AddTimer(interval, repeat, [callback] { callback.Call(); });
                })
        .Method("RemoveTimer", [](TimerManager& self, int id) { return self.RemoveTimer(id); })
        .Method("RemoveAll", [](TimerManager& self) { self.RemoveAll(); })
        .Method("HasTimer", [](TimerManager& self, int id) { return self.HasTimer(id); })
        .Property("Count", [](TimerManager& self) { return static_cast<double>(self.Count()); });

    b.Class<PanelManager>("PanelManager")
        .Base<engine::Behaviour>()
        .Method("CreatePanel",
                [](PanelManager& self, const std::string& name) { return self.CreatePanel(name); })
        .Method("AddPanel", [](PanelManager& self, const std::string& name,
                               engine::GameObject* panel) { self.AddPanel(name, panel); })
        .Method("GetPanel",
                [](PanelManager& self, const std::string& name) { return self.GetPanel(name); })
        .Method("ShowPanel",
                [](PanelManager& self, const std::string& name) { return self.ShowPanel(name); })
        .Method("HidePanel",
                [](PanelManager& self, const std::string& name) { return self.HidePanel(name); })
        .Method("ClosePanel",
                [](PanelManager& self, const std::string& name) { return self.ClosePanel(name); });

    b.Class<ObjectPoolManager>("ObjectPoolManager")
        .Base<engine::Behaviour>()
        .Method(
            "CreatePool",
            [](ObjectPoolManager& self, const std::string& name, engine::GameObject* prefab,
               std::optional<int> size) { return self.CreatePool(name, prefab, size.value_or(0)); })
        .Method("HasPool",
                [](ObjectPoolManager& self, const std::string& name) { return self.HasPool(name); })
        .Method("Get",
                [](ObjectPoolManager& self, const std::string& name) { return self.Get(name); })
        .Method("Release", [](ObjectPoolManager& self, const std::string& name,
                              engine::GameObject* object) { return self.Release(name, object); })
        .Method("IdleCount",
                [](ObjectPoolManager& self, const std::string& name) {
                    return static_cast<double>(self.IdleCount(name));
                })
        .Method("DestroyPool",
                [](ObjectPoolManager& self, const std::string& name) { self.DestroyPool(name); });

    b.StaticClass("LuaHelper")
        .StaticMethod("GetPanelManager", [] { return LuaHelper::GetPanelManager(); })
        .StaticMethod("GetResManager", [] { return LuaHelper::GetResManager(); })
        .StaticMethod("GetNetManager", [] { return LuaHelper::GetNetManager(); })
        .StaticMethod("GetSoundManager", [] { return LuaHelper::GetSoundManager(); });
}

void BindSettings(script::Bindings& b) {
    b.StaticClass("AppConst")
        .StaticProperty("AppName", [] { return std::string(AppConst::AppName); })
        .StaticProperty("LuaTempDir", [] { return std::string(AppConst::LuaTempDir); })
        .StaticProperty("LuaTempDir64", [] { return std::string(AppConst::LuaTempDir64); })
        .StaticProperty("AppPrefix", [] { return std::string(AppConst::AppPrefix); })
        .StaticProperty("ExtName", [] { return std::string(AppConst::ExtName); })
        .StaticProperty("AssetDir", [] { return std::string(AppConst::AssetDir); })
        .StaticProperty("WebUrl", [] { return std::string(AppConst::WebUrl); })
        .StaticProperty("updateCheckUrl", [] { return std::string(AppConst::updateCheckUrl); })
        .StaticProperty(
            "UserId", [] { return AppConst::UserId; },
            [](const std::string& v) { AppConst::UserId = v; })
        .StaticProperty(
            "SocketPort", [] { return AppConst::SocketPort; },
            [](int32_t v) { AppConst::SocketPort = v; })
        .StaticProperty(
            "SocketAddress", [] { return AppConst::SocketAddress; },
            [](const std::string& v) { AppConst::SocketAddress = v; })
        .StaticProperty(
            "channel", [] { return AppConst::channel; },
            [](const std::string& v) { AppConst::channel = v; })
        .StaticProperty(
            "version", [] { return AppConst::version; },
            [](const std::string& v) { AppConst::version = v; })
        .StaticProperty(
            "unzipOverFile", [] { return AppConst::unzipOverFile; },
            [](const std::string& v) { AppConst::unzipOverFile = v; })
        .StaticProperty("FrameworkRoot", [] { return AppConst::FrameworkRoot(); });

    b.StaticClass("PackageConfig").StaticMethod("isBundleMode", [] {
        return PackageConfig::isBundleMode();
    });

    b.StaticClass("Util")
        .StaticProperty("DataPath", [] { return Util::DataPath(); })
        .StaticMethod("AppContentPath", [] { return Util::AppContentPath(); })
        .StaticMethod("GetRelativePath", [] { return Util::GetRelativePath(); })
        .StaticMethod("Int", [](std::optional<double> v) { return Util::Int(v.value_or(0)); })
        .StaticMethod("Long", [](std::optional<int64_t> v) { return v.value_or(0); })
        .StaticMethod("Float", [](std::optional<double> v) { return Util::Float(v.value_or(0)); })
        .StaticMethod("Uid", [](const std::string& v) { return Util::Uid(v); })
        .StaticMethod("GetTime", [] { return Util::GetTime(); })
        .StaticMethod("md5", [](const std::string& v) { return Util::md5(v); })
        .StaticMethod("md5file", [](const std::string& v) { return Util::md5file(v); })
        .StaticMethod("GetFileText", [](const std::string& v) { return Util::GetFileText(v); })
        // Scripts pass one kind of number, so the bounds choose: whole ones an integer range,
        // any other a float range.
        .StaticMethod("Random",
                      [](double min, double max) -> double {
                          auto whole = [](double v) {
                              return v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0;
                          };
                          if (whole(min) && whole(max)) {
                              return Util::Random(static_cast<int>(min), static_cast<int>(max));
                          }
                          return Util::Random(static_cast<float>(min), static_cast<float>(max));
                      })
        .StaticMethod("Child", [](engine::GameObject* parent,
                                  const std::string& path) { return Util::Child(parent, path); })
        .StaticMethod("Child",
                      [](engine::Transform* parent, const std::string& path) {
                          return Util::Child(parent != nullptr ? parent->gameObject() : nullptr,
                                             path);
                      })
        .StaticMethod("Peer", [](engine::GameObject* object,
                                 const std::string& path) { return Util::Peer(object, path); })
        .StaticMethod("Peer",
                      [](engine::Transform* object, const std::string& path) {
                          return Util::Peer(object != nullptr ? object->gameObject() : nullptr,
                                            path);
                      })
        .StaticMethod("ClearChild",
                      [](engine::Transform* transform) { Util::ClearChild(transform); })
        .StaticMethod("ClearMemory", [] { Util::ClearMemory(); })
        .StaticMethod("NetAvailable", [] { return Util::NetAvailable(); })
        .StaticMethod("IsWifi", [] { return Util::IsWifi(); })
        .StaticMethod("QuitGame", [] { Util::QuitGame(); })
        .StaticMethod("CallMethod",
                      [](const std::string& module, const std::string& function, OptionalArg a1,
                         OptionalArg a2, OptionalArg a3, OptionalArg a4, OptionalArg a5,
                         OptionalArg a6, OptionalArg a7, OptionalArg a8) {
                          // A nil before the last argument stays in its place.
                          std::vector<script::LuaValue> args;
                          size_t given = 0;
                          for (const auto* arg : {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8}) {
                              args.push_back(arg->value_or(script::LuaValue()));
                              if (arg->has_value()) {
                                  given = args.size();
                              }
                          }
                          args.resize(given);
                          auto* lua =
                              AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
                          std::vector<script::LuaValue> results;
                          if (lua != nullptr) {
                              results =
                                  lua->Runtime().CallFunctionWith(module + "." + function, args);
                          }
                          return results.empty() ? script::LuaValue() : results.front();
                      })
        .StaticMethod("CheckRuntimeFile", [] { return Util::CheckRuntimeFile(); })
        .StaticMethod("CheckEnvironment", [] { return Util::CheckEnvironment(); })
        .StaticMethod("Log", [](const std::string& v) { Util::Log(v); })
        .StaticMethod("LogWarning", [](const std::string& v) { Util::LogWarning(v); })
        .StaticMethod("LogError", [](const std::string& v) { Util::LogError(v); });
}

} // namespace

void BindCoreClasses(script::Bindings& bindings) {
    BindByteBuffer(bindings);
    BindManagers(bindings);
    BindSettings(bindings);
}

} // namespace host
