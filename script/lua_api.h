#pragma once
// The LuaJIT C API and the error types shared by the script runtime.
//
// Error boundary: host code called from scripts throws C++ exceptions (BadArgument, ScriptError,
// LuaException or any std::exception); the one dispatcher that every bound function goes through
// catches them, lets every C++ object in the call die, and only then raises the Lua error. Script
// errors met by host calls into Lua come back from lua_pcall and are thrown as LuaException.

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "script/identity_map.h"

namespace script {

struct ClassInfo;
struct MemberInfo;
struct StateCore;

// A member as one state binds it: the one upvalue of its closure.
struct BoundMember {
    const MemberInfo* member;
    StateCore* core;
};

// A script error seen by the host: the message (with "file:line:" where the script raised it)
// and the script's stack traceback.
class LuaException : public std::runtime_error {
public:
    LuaException(std::string message, std::string traceback);
    // The text a failed protected call leaves (the traceback handler's), split in two. Such an
    // exception is a script error raised in the state (StateCore::scriptErrors).
    static LuaException FromHandlerText(std::string text);
    const std::string& Message() const { return m_message; }
    const std::string& Traceback() const { return m_traceback; }
    bool RaisedByScript() const { return m_raisedByScript; }

private:
    std::string m_message;
    std::string m_traceback;
    bool m_raisedByScript = false;
};

// Thrown by bound host code to fail the script's call with this message.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by argument conversion; the dispatcher adds the member's name.
struct BadArgument {
    int index;            // stack index of the offending value
    std::string expected; // what the parameter takes
    std::string got = {}; // what it was given, when its type alone does not say
};

struct AllocRelay {
    lua_Alloc alloc = nullptr;
    void* ud = nullptr;
    StateCore* core = nullptr;
};

// The state's allocator (ud is its AllocRelay), wrapped so that every thread of the state leads to
// its core in one call (lua_getallocf) instead of a registry lookup.
void* RelayAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize);

// Per-state data shared by everything that talks to one lua_State. Handles keep it alive through
// a shared_ptr and see `main == nullptr` once the state is closed.
struct StateCore {
    lua_State* main = nullptr;
    // The thread running the innermost host call, so host code calling back into scripts from a
    // coroutine uses that coroutine's stack.
    lua_State* active = nullptr;
    // Script frames entered from the host (its protected calls, finalizers) and bound calls
    // still running.
    int depth = 0;
    int tracebackRef = LUA_NOREF;  // message handler adding the traceback
    int cacheRef = LUA_NOREF;      // weak-valued slot table: slot -> object userdata
    int eqRef = LUA_NOREF;         // the one __eq closure shared by every object metatable
    int eventProxyRef = LUA_NOREF; // metatable of `obj.ev`
    int eventDeltaRef = LUA_NOREF; // metatable of `obj.ev + f` / `obj.ev - f`
    int int64MakeRef = LUA_NOREF;  // (hi, lo, unsigned) -> 64-bit cdata
    int int64KindRef = LUA_NOREF;  // value -> 0 none, 1 int64_t, 2 uint64_t
    int valueMetatableRefs[5] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
    // The nil comparison tells a host object by its metatable: every destroyed engine object's
    // box gets the one dead metatable when its object goes, and the boxes of watched objects
    // (their owner may let go at any time) have their class's metatable in a copy marked by the
    // watched mark as its own metatable.
    int deadMetatableRef = LUA_NOREF;
    int watchedMarkRef = LUA_NOREF;
    std::unordered_map<const ClassInfo*, int> classMetatables;
    std::unordered_map<const ClassInfo*, int> watchedMetatables;
    // Copies without "__gc", for boxes whose object owns nothing (PushInlineObject).
    std::unordered_map<const ClassInfo*, int> unfinalizedMetatables;
    std::unordered_map<std::type_index, const ClassInfo*> classesByType; // installed here
    // One script value per host object: its address -> its slot in the slot table. Slots of
    // collected boxes are reused.
    IdentityMap identity;
    std::vector<uint32_t> freeSlots;
    uint32_t slotCount = 0;
    // Recent (static type, dynamic type) pairs pushed, so that a push rarely hashes a type name.
    struct PushedType {
        const std::type_info* staticType = nullptr;
        const std::type_info* dynamicType = nullptr;
        const ClassInfo* cls = nullptr;
        int metatable = LUA_NOREF;
        int unfinalizedMetatable = LUA_NOREF; // once looked up
    };
    PushedType pushedTypes[16];
    std::deque<BoundMember> boundMembers; // stable addresses for closure upvalues
    std::weak_ptr<StateCore> self;        // lets handles made from a raw lua_State share ownership
    AllocRelay relay;                     // the state's allocator; must outlive lua_close
    // A state closed while script frames ran on it (a script destroyed its own runtime): it
    // closes once the host's outermost call into it returns, and this core lives until then.
    lua_State* closing = nullptr;
    std::shared_ptr<StateCore> closingHold;
    // Script errors that reached the host and stayed there: counted when a host call into the
    // scripts fails, and given back when the host passes the error on into a script (a bound
    // call that a script made); finalizers' errors count too. A test run's verdict.
    int scriptErrors = 0;

    lua_State* Current() const { return active != nullptr ? active : main; }
    bool IsOpen() const { return main != nullptr; }
};

// The core of the state L belongs to (any of its threads); nullptr for a foreign state.
StateCore* GetCore(lua_State* L);

// Marks L as the running thread for the scope of one host call.
class ActiveThreadScope {
public:
    ActiveThreadScope(StateCore* core, lua_State* L) : m_core(core), m_previous(core->active) {
        core->active = L;
    }
    ~ActiveThreadScope() { m_core->active = m_previous; }
    ActiveThreadScope(const ActiveThreadScope&) = delete;
    ActiveThreadScope& operator=(const ActiveThreadScope&) = delete;

private:
    StateCore* m_core;
    lua_State* m_previous;
};

// Host calls into scripts and bound calls nested deeper than this (about 200 round trips of a
// script calling the host that calls a script) fail with "C stack overflow", as Lua's own nested
// C calls do, instead of running out of C stack.
inline constexpr int kMaxScriptDepth = 400;

// Counts a host call into scripts for the scope, so handles know index 1 is not the base slot.
class ScriptDepthScope {
public:
    explicit ScriptDepthScope(StateCore* core) : m_core(core) { ++core->depth; }
    ~ScriptDepthScope() { --m_core->depth; }
    ScriptDepthScope(const ScriptDepthScope&) = delete;
    ScriptDepthScope& operator=(const ScriptDepthScope&) = delete;

private:
    StateCore* m_core;
};

// The cores of the states open in the process, also those closed while their scripts still run
// (main thread only), for what must reach each one.
std::vector<StateCore*>& OpenCores();

// Closes the state of core (see LuaState::Close); with script frames running on it, only once
// they have returned to the host.
void CloseState(const std::shared_ptr<StateCore>& core);
// Runs a close that waited for the scripts' frames.
void FinishClose(StateCore* core);

// Scope of one host call into scripts that may be the outermost: when it ends, a close asked for
// meanwhile happens. Declared before the call touches the stack, so it ends after the last use.
class HostCallScope {
public:
    explicit HostCallScope(StateCore* core) : m_core(core) {}
    ~HostCallScope() {
        if (m_core->closing != nullptr && m_core->depth == 0) {
            FinishClose(m_core);
        }
    }
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    StateCore* m_core;
};

// Calls the function below nargs arguments with the traceback handler; on a script error pops
// everything it pushed and throws LuaException. Leaves nresults values on success.
void ProtectedCall(lua_State* L, int nargs, int nresults);

// lua_checkstack, throwing "stack overflow" as a script would see it.
void CheckStack(lua_State* L, int extra);

namespace detail {
// What a script sees for a full Lua stack, and for calls nested past kMaxScriptDepth.
[[noreturn]] void ThrowStackOverflow();
[[noreturn]] void ThrowTooDeep();
} // namespace detail

// The Lua type name of the value at idx, for messages.
std::string_view TypeNameAt(lua_State* L, int idx);

// Whether word is one of Lua's reserved words.
bool IsLuaKeyword(std::string_view word);

// What print shows for its arguments: each through tostring, separated by tabs; nullopt when a
// tostring gives no string, which print reports as Lua's own does ("'tostring' must return a
// string to 'print'").
std::optional<std::string> PrintedText(lua_State* L);

} // namespace script
