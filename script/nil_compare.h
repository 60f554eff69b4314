#pragma once
// `obj == nil` for destroyed host objects.
//
// LuaJIT compares a value with nil without asking any metamethod, so a userdata whose host object
// was destroyed would never equal nil. Every chunk the runtime loads from source (require,
// loadfile, dofile, loadstring, load and the host's own DoString) therefore goes through
// RewriteNilComparisons first: `E == nil` becomes `(("").__vantrok_isnil(E))` and `E ~= nil`
// becomes `(not ("").__vantrok_isnil(E))` (also with nil on the left). The function sits in the
// string library, reached through the string metatable: the rewrite adds no local, upvalue or
// global to the chunk, so it works in environments of the chunk's own (strict ones too), in
// string.dump copies of its functions and at the compiler's limits. It is true for nil and for a
// destroyed host object (runtime_chunk.cpp). Lines stay where they were, so messages and
// tracebacks keep their line numbers. Comparisons the rewriter cannot delimit safely (chained
// comparisons such as `a == b == nil`) are left as they are. Precompiled bytecode is not
// rewritten, and truth tests (`if obj then`) still see a destroyed object as a value.

#include <string>
#include <string_view>

#include "script/lua_api.h"

namespace script {

inline constexpr std::string_view kIsNilPrefix = "(\"\").";
inline constexpr std::string_view kIsNilName = "__vantrok_isnil";

// The source with its nil comparisons rewritten; bytecode comes back unchanged.
std::string RewriteNilComparisons(std::string_view source);

// luaL_loadbuffer of the rewritten source. A rewritten call needs registers, which a function at
// the compiler's limit may not have: that function then keeps its comparisons as written and the
// rest of the chunk is rewritten. A chunk whose own text does not compile reports that text's
// error.
int LoadRewritten(lua_State* L, std::string_view source, const char* chunkName);

} // namespace script
