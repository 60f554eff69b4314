/*
 * Builds the set of host bindings that the script tests share: sample geometry classes, an enum, a
 * probe class with overloads and echo functions, then the engine's own bindings. TestBindings
 * fills the set on its first call and hands the same object to later callers, and ScriptTest
 * passes it to the Lua state of each test. The bound lambdas keep no state of their own; fields a
 * test can change live in the objects it creates, and the destructor count is the static
 * Probe::destructorRuns.
 */
#include "tests/script/script_fixture.h"

#include <stdexcept>

#include "script/bindings/engine_bindings.h"

namespace script_test {

script::Bindings& TestBindings() {
    // The lambda runs once, and C++ makes other threads wait while a function-local static is
    // being set up. The object comes from new and is not deleted, so it stays valid for states
    // that are torn down late in the process.
    static script::Bindings* bindings = [] {
        auto* b = new script::Bindings();
        b->Class<Shape>("Geo.Shape")
            .Constructor<>()
            .Field("label", &Shape::label)
            .Method("Area", &Shape::Area)
            .Method("Describe", &Shape::Describe);
        b->Class<Square>("Geo.Square")
            .Base<Shape>()
            .Constructor<>()
            .Constructor([](double side) {
                // This overload acts as a factory: one number, say 3, gives a square of side 3 and
                // area 9, while the plain constructor leaves side at 1.
                auto s = std::make_shared<Square>();
                s->side = side;
                return s;
            })
            .Field("side", &Square::side);
        b->Enum<Mode>("Geo.Mode", {{"Idle", Mode::Idle}, {"Busy", Mode::Busy}});
        // The double property is computed from counter on each read and has a getter only. Add
        // returns the exact sum but adds its truncated form to counter, so Add(1.5, 2) returns 3.5
        // and raises counter by 3.
        b->Class<Probe>("Probe")
            .Constructor<>()
            .Field("counter", &Probe::counter)
            .ReadOnlyField("id", &Probe::id)
            .Field("big", &Probe::big)
            .Property("double", [](Probe& p) { return p.counter * 2; })
            .Event("onClick", &Probe::onClick)
            .Method("Add", &Probe::Add, {"a", "b"})
            .Method("Fire", &Probe::Fire)
            .Method("Pick", [](Probe&, int) { return std::string("int"); })
            .Method("Pick", [](Probe&, double) { return std::string("number"); })
            .Method("Pick", [](Probe&, const std::string&) { return std::string("string"); })
            .Method("Pick", [](Probe&, glm::vec3) { return std::string("Vector3"); })
            .Method("Pick", [](Probe&, script::Color) { return std::string("Color"); })
            .Method("Pick", [](Probe&, Shape*) { return std::string("Shape"); })
            .Method("Pick", [](Probe&, int, int) { return std::string("int,int"); })
            .Method("Pick",
                    [](Probe&, const std::string&, std::optional<bool> flag) {
                        // An empty flag is told apart from false: the results are "string,none"
                        // and "string,false".
                        return std::string("string,") +
                               (flag ? (*flag ? "true" : "false") : "none");
                    })
            .Method("Throw",
                    [](Probe&) -> int {
                        // The guard is built before the throw, so its destructor runs only if the
                        // exception unwinds this frame, which destructorRuns then shows. The
                        // lambda spells out int because it has no return statement to deduce from.
                        DestructorCounter guard;
                        throw std::runtime_error("disk on fire");
                    })
            .Method("Refuse", [](Probe&) { throw script::ScriptError("refused politely"); })
            .Method("CallBack",
                    [](Probe&, const script::LuaFunction& fn) {
                        // Stands on the stack while the Lua function runs, so destructorRuns goes
                        // up by one whether Call returns or throws.
                        DestructorCounter guard;
                        fn.Call(1);
                    })
            .StaticMethod("Twice", [](int x) { return 2 * x; }, {"x"})
            .StaticMethod("Read", [](const script::LuaTable& t,
                                     const std::string& key) { return t.Get(key); })
            .StaticMethod("EchoInt", [](int v) { return v; })
            .StaticMethod("EchoShort", [](int16_t v) { return v; })
            .StaticMethod("EchoByte", [](uint8_t v) { return v; })
            .StaticMethod("EchoOptionalInt", [](std::optional<int> v) { return v.value_or(-1); })
            .StaticMethod("EchoInt64", [](int64_t v) { return v; })
            .StaticMethod("EchoUInt64", [](uint64_t v) { return v; })
            .StaticMethod("EchoDouble", [](double v) { return v; })
            .StaticMethod("EchoFloat", [](float v) { return v; })
            .StaticMethod("EchoBool", [](bool v) { return v; })
            .StaticMethod("EchoString", [](std::string v) { return v; })
            .StaticMethod("EchoMode", [](Mode v) { return v; })
            .StaticMethod("EchoV2", [](glm::vec2 v) { return v; })
            .StaticMethod("EchoV3", [](glm::vec3 v) { return v; })
            .StaticMethod("EchoV4", [](glm::vec4 v) { return v; })
            .StaticMethod("EchoQuat", [](glm::quat v) { return v; })
            .StaticMethod("EchoColor", [](script::Color v) { return v; })
            .StaticMethod("EchoInts", [](std::vector<int> v) { return v; })
            .StaticMethod("EchoStrings", [](std::vector<std::string> v) { return v; })
            .StaticMethod("EchoOptional", [](std::optional<std::string> v) { return v; })
            .StaticMethod("Split", [](int v) { return std::make_tuple(v / 10, v % 10); })
            .StaticMethod("Many", [](int n) { return std::vector<int>(static_cast<size_t>(n), 7); })
            .StaticMethod(
                "NewGameObject",
                [](std::string name) { return engine::GameObject::Create(std::move(name)); })
            .StaticMethod("Destroy",
                          [](engine::GameObject* go) { engine::Object::DestroyImmediate(go); })
            .StaticMethod("IsNull", [](engine::GameObject* go) { return go == nullptr; })
            .StaticProperty("version", [] { return std::string("1.0"); });
        script::BindEngine(*b);
        b->StaticClass("Cstolua.Tools").StaticMethod("Join", [](std::string a, std::string c) {
            return a + c;
        });
        return b;
    }();
    return *bindings;
}

} // namespace script_test
