/*
 * Publishes the host's script-facing classes to the binding registry, so that Lua code can call
 * them. BindScriptHost is the single entry and adds the behaviours first, then the manager handles
 * and the static helpers. Lambdas stand between script and C++ where an overload must be picked,
 * an argument may be nil, or a result needs another type. CallMethod goes the opposite way: it
 * finds the running script manager through the facade and calls back into Lua.
 */
#include "host/scripthost/scripthost_bindings.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/core/facade.h"
#include "host/core/manager_name.h"
#include "host/scripthost/lua_component.h"
#include "host/scripthost/lua_manager.h"
#include "host/scripthost/my_lua_behaviour.h"
#include "host/scripthost/timer_manager.h"
#include "host/scripthost/util.h"
#include "script/binding.h"
#include "script/lua_ref.h"

namespace host {
namespace {

// A trailing script argument of any kind; nil and absent both read as nullopt.
using OptionalArg = std::optional<script::LuaValue>;

using NodePair = MyLuaBehaviour::NodePair;

void BindBehaviours(script::Bindings& b) {
    // Scene files and templates create them by name.
    (void)MyLuaBehaviour::StaticType();
    (void)LuaComponent::StaticType();

    b.Class<LuaBehaviour>("LuaBehaviour")
        .Base<engine::Behaviour>()
        .Method("AddClick", &LuaBehaviour::AddClick, {"go", "func"})
        .Method("RemoveClick", &LuaBehaviour::RemoveClick, {"go"})
        .Method("ClearClick", &LuaBehaviour::ClearClick);

    // Scripts read copies of the pairs and replace the whole list.
    b.Class<NodePair>("MyLuaBehaviour.NodePair")
        .Constructor(
            [](std::optional<std::string> name, std::optional<engine::GameObject*> obj) {
                // Both arguments may be left out. A missing name becomes "", which makes Initiate
                // publish the object under its own name, and a missing object becomes an empty
                // reference.
                return std::make_shared<NodePair>(NodePair{
                    name.value_or(""), engine::Ref<engine::GameObject>(obj.value_or(nullptr))});
            },
            {"name", "obj"})
        .Field("name", &NodePair::name)
        .Field("obj", &NodePair::obj);

    // Both forms of AddClick and RemoveClick are bound through lambdas, because the bare name of
    // an overloaded method does not say which one is meant. Without a go argument they act on the
    // behaviour's own button.
    b.Class<MyLuaBehaviour>("MyLuaBehaviour")
        .Base<LuaBehaviour>()
        .Method("Initiate", &MyLuaBehaviour::Initiate, {"table"})
        .Method(
            "AddClick",
            [](MyLuaBehaviour& self, script::LuaFunction func) { self.AddClick(std::move(func)); },
            {"func"})
        .Method("AddClick",
                [](MyLuaBehaviour& self, engine::GameObject* go, script::LuaFunction func) {
                    self.AddClick(go, std::move(func));
                },
                {"go", "func"})
        .Method("RemoveClick", [](MyLuaBehaviour& self) { self.RemoveClick(); })
        .Method("RemoveClick",
                [](MyLuaBehaviour& self, engine::GameObject* go) { self.RemoveClick(go); }, {"go"})
        .Method("SetObjActive", &MyLuaBehaviour::SetObjActive, {"isAc"})
        .Method("CombineToMesh", &MyLuaBehaviour::CombineToMesh, {"_go"})
        .Property(
            "objs",
            [](MyLuaBehaviour& self) {
                // A fresh list is built on each read, so a script that renames a pair in it has to
                // assign the list back to objs for the change to count.
                std::vector<std::shared_ptr<NodePair>> pairs;
                for (const NodePair& pair : self.objs) {
                    pairs.push_back(std::make_shared<NodePair>(pair));
                }
                return pairs;
            },
            [](MyLuaBehaviour& self, std::optional<std::vector<std::shared_ptr<NodePair>>> pairs) {
                self.objs.clear();
                for (const auto& pair : pairs.value_or(std::vector<std::shared_ptr<NodePair>>{})) {
                    // Empty entries are dropped and the later ones move up: of three entries with
                    // a null in the middle, two pairs remain. Assigning nil leaves the list empty.
                    if (pair != nullptr) {
                        self.objs.push_back(*pair);
                    }
                }
            });

    // LuaModule has a getter and no setter, so scripts change the bound table through Bind, which
    // runs the old table's teardown hook. The getter's lambda returns the handle by value although
    // LuaModule() itself returns a reference.
    b.Class<LuaComponent>("LuaComponent")
        .Base<engine::Behaviour>()
        .StaticMethod("Bind",
                      [](engine::GameObject& obj, script::LuaTable body) {
                          return LuaComponent::Bind(obj, std::move(body));
                      },
                      {"obj", "body"})
        .StaticMethod("GetLuaComponent", &LuaComponent::GetLuaComponent, {"go"})
        .Method("Cleanup", &LuaComponent::Cleanup)
        .Property("LuaModule", [](LuaComponent& self) { return self.LuaModule(); });
}

} // namespace

// LuaManager exposes nothing of its own but isOpen, so a script can hold the handle and test it,
// while closing the runtime or running files stays with C++.
void BindScriptHost(script::Bindings& b) {
    BindBehaviours(b);
    // A handle of the runtime for the classes that keep one (ResLibrary.mainLua).
    b.Class<LuaManager>("LuaManager")
        .Base<engine::Behaviour>()
        .Property("isOpen", &LuaManager::IsOpen);
    // The times argument counts calls: 1 fires once and 3 fires three times, while 0 or a negative
    // number is not counted down and repeats until the timer is removed. A negative interval
    // becomes 0, which fires once in each frame. Missed intervals are not made up: a timer of 0.1
    // seconds that meets a frame of 0.5 seconds fires once, and its next due time counts from that
    // frame.
    b.Class<TimerManager>("TimerManager")
        .Base<engine::Behaviour>()
        .Method("AddTimer",
                [](TimerManager& self, double interval, int repeat, script::LuaFunction callback) {
                    // The timer owns the handle; a closed state makes the call a no-op.
                    return self.AddTimer(interval, repeat, [callback] { callback.Call(); });
                },
                {"interval", "times", "callback"})
        .Method("RemoveTimer", [](TimerManager& self, int id) { return self.RemoveTimer(id); },
                {"id"})
        .Method("RemoveAll", [](TimerManager& self) { self.RemoveAll(); })
        .Method("HasTimer", [](TimerManager& self, int id) { return self.HasTimer(id); }, {"id"})
        .Property("Count", [](TimerManager& self) { return static_cast<double>(self.Count()); });

    // Int, Long and Float take optional numbers, so nil reads as 0 instead of failing the call.
    // Long has no counterpart call in Util here, because the conversion of the argument to int64_t
    // already does the work.
    b.StaticClass("Util")
        .StaticProperty("DataPath", [] { return Util::DataPath(); })
        .StaticMethod("AppContentPath", [] { return Util::AppContentPath(); })
        .StaticMethod("GetRelativePath", [] { return Util::GetRelativePath(); })
        .StaticMethod("Int", [](std::optional<double> v) { return Util::Int(v.value_or(0)); },
                      {"value"})
        .StaticMethod("Long", [](std::optional<int64_t> v) { return v.value_or(0); }, {"value"})
        .StaticMethod("Float", [](std::optional<double> v) { return Util::Float(v.value_or(0)); },
                      {"value"})
        .StaticMethod("Uid", [](const std::string& v) { return Util::Uid(v); }, {"uid"})
        .StaticMethod("GetTime", [] { return Util::GetTime(); })
        .StaticMethod("md5", [](const std::string& v) { return Util::md5(v); }, {"text"})
        .StaticMethod("md5file", [](const std::string& v) { return Util::md5file(v); }, {"path"})
        .StaticMethod("GetFileText", [](const std::string& v) { return Util::GetFileText(v); },
                      {"path"})
        // Scripts pass one kind of number, so the bounds choose: whole ones an integer range,
        // any other a float range.
        .StaticMethod("Random",
                      [](double min, double max) -> double {
                          // The range test matters as much as the whole-number test, because
                          // casting a double that does not fit an int is undefined behaviour. So
                          // (1, 10) takes the integer overload, while (1, 10.5) and (0,
                          // 3000000000) take the float one. NaN fails the comparison with itself
                          // and goes to the float overload too.
                          auto whole = [](double v) {
                              return v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0;
                          };
                          if (whole(min) && whole(max)) {
                              return Util::Random(static_cast<int>(min), static_cast<int>(max));
                          }
                          return Util::Random(static_cast<float>(min), static_cast<float>(max));
                      },
                      {"min", "max"})
        .StaticMethod("Child",
                      [](engine::GameObject* parent, const std::string& path) {
                          return Util::Child(parent, path);
                      },
                      {"parent", "path"})
        .StaticMethod("Child",
                      [](engine::Transform* parent, const std::string& path) {
                          // A null transform is passed on as a null object, not dereferenced, so
                          // both overloads of Child treat a missing parent alike.
                          return Util::Child(parent != nullptr ? parent->gameObject() : nullptr,
                                             path);
                      },
                      {"parent", "path"})
        .StaticMethod("Peer",
                      [](engine::GameObject* object, const std::string& path) {
                          return Util::Peer(object, path);
                      },
                      {"object", "path"})
        .StaticMethod("Peer",
                      [](engine::Transform* object, const std::string& path) {
                          return Util::Peer(object != nullptr ? object->gameObject() : nullptr,
                                            path);
                      },
                      {"object", "path"})
        .StaticMethod("ClearChild",
                      [](engine::Transform* transform) { Util::ClearChild(transform); },
                      {"transform"})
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
                          // Ends as the position of the last argument that is not nil, and the
                          // list is cut there. For 1, nil, 3 the loop collects eight values and
                          // given is 3, so the function receives 1, nil, 3. Trailing nils are
                          // lost: 1, nil arrives as a single argument, which a function that
                          // counts its `...` will notice.
                          size_t given = 0;
                          for (const auto* arg : {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8}) {
                              args.push_back(arg->value_or(script::LuaValue()));
                              if (arg->has_value()) {
                                  given = args.size();
                              }
                          }
                          args.resize(given);
                          // Looked up on each call, as a static function has no manager at hand.
                          // When none is registered, the call is skipped without an error and the
                          // script gets nil.
                          auto* lua =
                              AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
                          std::vector<script::LuaValue> results;
                          if (lua != nullptr) {
                              results =
                                  lua->Runtime().CallFunctionWith(module + "." + function, args);
                          }
                          // Only the first result goes back to the caller, even when the function
                          // returns several.
                          return results.empty() ? script::LuaValue() : results.front();
                      },
                      {"module", "method", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"})
        .StaticMethod("CheckRuntimeFile", [] { return Util::CheckRuntimeFile(); })
        .StaticMethod("CheckEnvironment", [] { return Util::CheckEnvironment(); })
        .StaticMethod("Log", [](const std::string& v) { Util::Log(v); }, {"message"})
        .StaticMethod("LogWarning", [](const std::string& v) { Util::LogWarning(v); }, {"message"})
        .StaticMethod("LogError", [](const std::string& v) { Util::LogError(v); }, {"message"});
}

} // namespace host
