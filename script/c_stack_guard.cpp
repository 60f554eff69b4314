#include "script/c_stack_guard.h"

#include <cstdint>
#include <string>

#include <pthread.h>

namespace script {

namespace {

// A stack reported larger than this (an unlimited main thread) is taken as this much from its top.
constexpr size_t kMaxTrusted = size_t{64} << 20;

struct StackBounds {
    uintptr_t low = 0;
    bool known = false;
};

thread_local StackBounds t_bounds;

uintptr_t StackLow() {
    if (!t_bounds.known) {
        t_bounds.known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0 && size > 0) {
                const auto low = reinterpret_cast<uintptr_t>(address);
                const uintptr_t high = low + size;
                t_bounds.low = size > kMaxTrusted ? high - kMaxTrusted : low;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    return t_bounds.low;
}

int CheckFromScript(lua_State* L) {
    CheckCStack(L);
    return 0;
}

// Each guarded form calls the original from a Lua frame (not a tail call), so that its errors
// name it as before. Resumes also count their nesting, as Lua's own C calls do: a wrap's error
// gains a location at every level it passes, so thousands of levels would build texts of
// gigabytes long before the C stack ran out.
constexpr const char* kGuardChunk = R"lua(
local check, maxNesting, string, table, coroutine = ...
local gsub, sort, resume, create, wrap, load = string.gsub, table.sort, coroutine.resume,
      coroutine.create, coroutine.wrap, load
local type, error, select, unpack = type, error, select, unpack
local function pass(...) return ... end
local nesting = 0
local function finish(...)
    nesting = nesting - 1
    return ...
end
-- A thread never makes resume raise: the count always comes back down.
local function guardedResume(co, ...)
    check()
    if type(co) ~= "thread" then return pass(resume(co, ...)) end
    if nesting >= maxNesting then return false, "C stack overflow" end
    nesting = nesting + 1
    return finish(resume(co, ...))
end
local function rethrow(ok, ...)
    if ok then return ... end
    local e = ...
    -- As the runtime's own wrap: a text gains the caller's location.
    if type(e) == "string" then error(e, 3) end
    error(e, 0)
end
string.gsub = function(...) check() return pass(gsub(...)) end
table.sort = function(...) check() return pass(sort(...)) end
coroutine.resume = guardedResume
coroutine.wrap = function(f)
    if type(f) ~= "function" then return pass(wrap(f)) end
    local co = create(f)
    -- Not a tail call: level 3 of rethrow's error is the caller of the wrapped function.
    return function(...) return pass(rethrow(guardedResume(co, ...))) end
end
_G.load = function(...) check() return pass(load(...)) end
)lua";

// Lua's own bound for nested C calls.
constexpr int kMaxResumeNesting = 200;

} // namespace

size_t CStackLeft() {
    const uintptr_t low = StackLow();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (low == 0) {
        return SIZE_MAX;
    }
    return here > low ? here - low : 0;
}

bool CStackLow() {
    return CStackLeft() < kCStackMargin;
}

void CheckCStack(lua_State* L) {
    if (CStackLow()) {
        luaL_error(L, "C stack overflow");
    }
}

void InstallCStackGuard(lua_State* L) {
    if (luaL_loadbuffer(L, kGuardChunk, std::char_traits<char>::length(kGuardChunk), "=cstack") !=
        0) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, CheckFromScript);
    lua_pushinteger(L, kMaxResumeNesting);
    lua_getglobal(L, "string");
    lua_getglobal(L, "table");
    lua_getglobal(L, "coroutine");
    if (lua_pcall(L, 5, 0, 0) != 0) {
        lua_pop(L, 1);
    }
}

} // namespace script
