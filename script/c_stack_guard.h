#pragma once
// A C-stack budget for scripts. Recursion through LuaJIT's own C functions (string.gsub calling
// a function that calls gsub again, coroutine.resume nesting, table.sort's comparator, load's
// reader) and through print's tostring grows the C stack with no bound of Lua's; past the end
// of the thread's stack the process dies. The guarded functions check first how much C stack the
// running thread has left and fail with the script error "C stack overflow" below a margin, so
// that the scripts unwind as from any other error.

#include <cstddef>

#include "script/lua_api.h"

namespace script {

// Bytes of C stack left to the calling thread below its current frame.
size_t CStackLeft();
// True when fewer than kCStackMargin bytes are left.
bool CStackLow();
// What a guarded call leaves untouched: room for the deepest C path between two checks and for
// the unwinding of the error. Sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kCStackMargin = size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kCStackMargin = size_t{1} << 20;
#else
inline constexpr size_t kCStackMargin = size_t{256} << 10;
#endif
#else
inline constexpr size_t kCStackMargin = size_t{256} << 10;
#endif

// Replaces string.gsub, table.sort, coroutine.resume, coroutine.wrap and load by guarded forms
// that behave the same (error messages name the same functions). Before any script keeps the
// originals.
void InstallCStackGuard(lua_State* L);
// Raises "C stack overflow" in L when the budget is spent (for C functions that call scripts).
void CheckCStack(lua_State* L);

} // namespace script
