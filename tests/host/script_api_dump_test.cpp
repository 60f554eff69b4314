// The annotation file of --dump-script-api, loaded as Lua and held against the live bindings of
// every host class, the value types, the routines and the functions the host calls: what a
// binding adds reaches the editors, with its parameters' names and types they understand.

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "host/host_bindings.h"
#include "script/lua_manager.h"
#include "script/script_api.h"

namespace host_test {
namespace {

using script::Bindings;
using script::ClassInfo;
using script::MemberKind;

// The dump run as plain Lua in a state of its own.
class ScriptApiDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::BindScriptClasses();
        text = script::ScriptApiText(Bindings::Global());
        L = luaL_newstate();
        luaL_openlibs(L);
        // Loading and running are separate steps, so a syntax error in the dump and an error while
        // it runs fail on different lines. In both cases Lua leaves the message on top of the
        // stack.
        ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), "=api"), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, possibly before the state was created.
        if (L != nullptr) {
            lua_close(L);
        }
    }

    // Pushes the value at a dotted path of the dump's globals (nil when missing).
    void Push(const std::string& path) {
        // Leaves exactly one value on the stack in every case, which the caller has to pop. For
        // "coroutine.wait" the first round finds the dot at 9 and replaces the globals table with
        // coroutine, and the second, from 10, replaces that with wait.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        size_t start = 0;
        while (true) {
            size_t dot = path.find('.', start);
            std::string part = path.substr(start, dot == std::string::npos ? dot : dot - start);
            // Indexing a value that is not a table could raise an error outside a protected call,
            // so the walk ends with nil instead.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_pushnil(L);
                return;
            }
            lua_getfield(L, -1, part.c_str());
            // Removes the parent table from under the child, which keeps the stack at one value
            // per round.
            lua_remove(L, -2);
            if (dot == std::string::npos) {
                return;
            }
            start = dot + 1;
        }
    }
    // The parameter names of the dump's function at path; nullopt when it is no function.
    std::optional<std::vector<std::string>> ParametersOf(const std::string& path) {
        Push(path);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return std::nullopt;
        }
        int f = lua_gettop(L);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "getlocal");
        std::vector<std::string> names;
        // debug.getlocal called with a function instead of a stack level gives the name of
        // parameter i, and nil after the last one. The function does not have to run for this.
        for (int i = 1;; ++i) {
            lua_pushvalue(L, -1);
            lua_pushvalue(L, f);
            lua_pushinteger(L, i);
            lua_call(L, 2, 1);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            names.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Drops the function, the debug table and getlocal in one step, so the stack is as it was
        // before Push.
        lua_settop(L, f - 1);
        return names;
    }
    // The annotation lines of the class block that declares name.
    std::string Block(const std::string& name) {
        std::string head = "---@class " + name;
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            // The name has to end here, or a search for "Color" could stop at a longer name that
            // begins with it. The end of the text counts as a line end.
            char next = at + head.size() < text.size() ? text[at + head.size()] : '\n';
            if (next == ' ' || next == '\n') {
                // A block reaches to the next blank line. Without one, end is npos and substr runs
                // to the end of the text.
                size_t end = text.find("\n\n", at);
                return text.substr(at, end - at);
            }
        }
        return "";
    }

    std::string text;
    lua_State* L = nullptr;
};

TEST_F(ScriptApiDumpTest, DeclaresEveryBoundClassAndMemberOnceWithNamedParameters) {
    int classes = 0;
    for (const auto& owned : Bindings::Global().Classes()) {
        const ClassInfo& c = *owned;
        ++classes;
        Push(c.fullName);
        ASSERT_TRUE(lua_istable(L, -1)) << c.fullName;
        lua_pop(L, 1);
        // Enums are checked by value and then skipped, as the member checks below apply to classes
        // only.
        if (c.isEnum) {
            for (const auto& [key, value] : c.enumValues) {
                Push(c.fullName + "." + key);
                EXPECT_EQ(lua_tonumber(L, -1), value) << c.fullName << "." << key;
                lua_pop(L, 1);
            }
            continue;
        }
        std::string block = Block(c.fullName);
        ASSERT_FALSE(block.empty()) << c.fullName;
        std::set<std::string> seen;
        for (const auto& m : c.members) {
            std::string path = c.fullName + "." + m->name;
            // The prefix keeps static and instance members apart: ".Find" and ":Find" may both
            // exist, but neither of them twice.
            EXPECT_TRUE(seen.insert((m->isStatic ? "." : ":") + m->name).second)
                << path << " is registered twice";
            // Properties and events are no functions in the dump, so they are looked up as field
            // lines. The space after the name keeps "x" from matching a field "xy".
            if (m->kind == MemberKind::Property || m->kind == MemberKind::Event) {
                EXPECT_NE(block.find("---@field " + m->name + " "), std::string::npos) << path;
                continue;
            }
            const script::Overload& first = *m->overloads.front();
            // For instance members maxArgs counts the object itself, which has no entry in
            // parameterNames: maxArgs 3 means two names.
            size_t count = static_cast<size_t>(first.maxArgs) - (m->isStatic ? 0 : 1);
            std::vector<std::string> expected = first.parameterNames;
            EXPECT_EQ(expected.size(), count) << path << " has parameters without names";
            // Only the first overload is compared with the dump's function, but each one must name
            // all its parameters.
            for (const auto& o : m->overloads) {
                EXPECT_EQ(o->parameterNames.size(),
                          static_cast<size_t>(o->maxArgs) - (m->isStatic ? 0 : 1))
                    << path << " has a form without parameter names";
            }
            if (!m->isStatic) {
                // The dump's function lists the object as its first parameter, so names {a, b} are
                // expected as {self, a, b}.
                expected.insert(expected.begin(), "self");
            }
            EXPECT_EQ(ParametersOf(path), expected) << path;
        }
    }
    // Keeps the test from passing on an empty or nearly empty registry, where the loop would check
    // little or nothing.
    EXPECT_GE(classes, 30);
    EXPECT_EQ(text.find("arg1"), std::string::npos);
}

TEST_F(ScriptApiDumpTest, DeclaresTheValueTypesRoutinesAndWhatTheHostCalls) {
    // The value types: every function of the live classes, and every declared field is there.
    script::LuaManager live(Bindings::Global());
    for (const char* kind : {"Vector2", "Vector3", "Vector4", "Quaternion", "Color"}) {
        // Makes a value in the live runtime and lists the functions in its metatable, separated by
        // spaces. Names that begin with "__" are metamethods and are left out.
        auto functions = live.State().DoString(std::string("local out = {} for k, v in pairs("
                                                           "getmetatable(") +
                                               kind +
                                               ".New())) do if type(v) == 'function' and "
                                               "k:sub(1, 2) ~= '__' then out[#out + 1] = k end "
                                               "end return table.concat(out, ' ')");
        std::string list = functions.at(0).AsString();
        // Splits the list at spaces. For the last name find gives npos, which min turns into the
        // size; at then passes the end and the loop stops. An empty list gives no round at all.
        for (size_t at = 0; at < list.size();) {
            size_t end = std::min(list.find(' ', at), list.size());
            std::string name = list.substr(at, end - at);
            EXPECT_TRUE(ParametersOf(std::string(kind) + "." + name)) << kind << "." << name;
            at = end + 1;
        }
        std::string block = Block(kind);
        // The opposite direction: each field the dump declares has to exist in the runtime. It may
        // sit on the class table or on a value, so both are tried.
        std::regex field("---@field (\\w+) ");
        for (std::sregex_iterator it(block.begin(), block.end(), field), end; it != end; ++it) {
            std::string name = (*it)[1];
            auto r =
                live.State().DoString(std::string("local v = ") + kind + ".New() return " + kind +
                                      "['" + name + "'] ~= nil or v['" + name + "'] ~= nil");
            EXPECT_TRUE(r.at(0).AsBoolean()) << kind << "." << name << " is declared, not there";
        }
    }
    // The routines, as the runtime defines them.
    const std::pair<const char*, std::vector<std::string>> routines[] = {
        {"coroutine.start", {"f"}},
        {"coroutine.wait", {"seconds"}},
        {"coroutine.waitrealtime", {"seconds"}},
        {"coroutine.step", {"frames"}},
        {"coroutine.stop", {"co"}},
    };
    for (const auto& [name, params] : routines) {
        EXPECT_TRUE(live.GetFunction(name)) << name << " is not in the runtime";
        EXPECT_EQ(ParametersOf(name), params) << name;
    }
    // The functions the host calls: the runtime's entry points and the modules'.
    std::set<std::string> declared;
    for (const Bindings::ScriptCallback& c : Bindings::Global().Callbacks()) {
        declared.insert(c.module.empty() ? c.name : c.module + "." + c.name);
        // Callbacks without a module are global functions, so their parameter names can be
        // compared. Those of a module appear as function-typed fields in the block of its class.
        if (c.module.empty()) {
            std::vector<std::string> names;
            for (const auto& p : c.parameters) {
                names.push_back(p.first);
            }
            EXPECT_EQ(ParametersOf(c.name), names) << c.name;
        } else {
            EXPECT_NE(Block(c.module).find("---@field " + c.name + " fun("), std::string::npos)
                << c.module << "." << c.name;
        }
    }
    // The loop above proves nothing about a callback that is not registered, so the names that
    // have to be there are listed here.
    for (const char* name :
         {"Main", "Update", "LateUpdate", "FixedUpdate", "net.NetWork.dispatch"}) {
        EXPECT_TRUE(declared.count(name)) << name;
    }
    // Events read as a type with the operators that scripts use on them.
    EXPECT_NE(text.find("---@operator add(function): ScriptEvent"), std::string::npos);
}

// Every type the bindings give the file is one an annotation-aware editor knows: Lua's own,
// LuaJIT's cdata, a declared class, or a composition of those.
TEST_F(ScriptApiDumpTest, UsesOnlyTypesAnEditorKnows) {
    std::set<std::string> known = {"nil",     "any",   "boolean",  "string",     "number",
                                   "integer", "table", "function", "ffi.cdata*", "thread"};
    // Adds the names the dump itself declares, dots included, so a type may refer to any class or
    // enum in the text.
    std::regex classes("---@(class|enum) ([\\w.]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), classes), end; it != end; ++it) {
        known.insert((*it)[2]);
    }
    // Converts the binding's type name to its annotation form and then looks up each word in it,
    // so "table|nil" would be checked as table and nil. The optional star in the pattern keeps
    // "ffi.cdata*" in one piece.
    auto check = [&](const std::string& ours, const std::string& where) {
        std::string type = script::AnnotationType(ours);
        std::regex word("[A-Za-z_][\\w.]*\\*?");
        for (std::sregex_iterator w(type.begin(), type.end(), word), end; w != end; ++w) {
            EXPECT_TRUE(known.count((*w)[0])) << (*w)[0] << " (" << type << ") in " << where;
        }
    };
    for (const auto& c : Bindings::Global().Classes()) {
        for (const auto& m : c->members) {
            std::string where = c->fullName + "." + m->name;
            for (const auto& o : m->overloads) {
                for (const std::string& t : o->ParameterTypes()) {
                    check(t, where);
                }
                for (const std::string& t : o->ResultTypes()) {
                    check(t, where);
                }
            }
            // A property's type is the first result of its getter; members of other kinds have no
            // such type to check.
            if (m->getter != nullptr && m->kind == MemberKind::Property) {
                check(m->getter->ResultTypes().at(0), where);
            }
        }
    }
    for (const Bindings::ScriptCallback& c : Bindings::Global().Callbacks()) {
        // Each parameter is a pair of name and type. The names were compared in the test before;
        // here only the type counts.
        for (const auto& p : c.parameters) {
            check(p.second, c.name);
        }
    }
}

} // namespace
} // namespace host_test
