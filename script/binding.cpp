#include "script/binding.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace script {

// ----- object boxes ---------------------------------------------------------------------------
//
// The metamethods of a host object's userdata; converters.cpp makes the boxes (PushObject).

namespace {

int BoxGc(lua_State* L) {
    if (ObjectBox* box = ToBox(L, 1)) {
        StateCore* core = GetCore(L);
        if (box->slot != 0) {
            core->identity.EraseIf(box->ptr, box->slot);
            core->freeSlots.push_back(box->slot);
        }
        // The object's destructor may call into scripts from inside this finalizer's frame.
        ScriptDepthScope depth(core);
        box->~ObjectBox();
        box->magic = 0;
    }
    return 0;
}

int BoxEq(lua_State* L) {
    ObjectBox* a = ToBox(L, 1);
    ObjectBox* b = ToBox(L, 2);
    // Two destroyed objects are both "nil" to scripts.
    bool equal = a != nullptr && b != nullptr &&
                 ((!a->IsAlive() && !b->IsAlive()) || (a->ptr == b->ptr && a->IsAlive()));
    lua_pushboolean(L, equal ? 1 : 0);
    return 1;
}

int BoxToString(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    if (box == nullptr || !box->IsAlive()) {
        lua_pushstring(L, "null");
    } else {
        lua_pushfstring(L, "%s: %p", box->cls->fullName.c_str(), box->ptr);
    }
    return 1;
}

// (obj, event) -> the metamethod of the class of the destroyed object obj, for the dead
// metatable's __index and __newindex: the class's own name the class and member in their errors.
int DeadClassMetamethod(lua_State* L) {
    ObjectBox* box = ToBox(L, 1);
    StateCore* core = GetCore(L);
    auto found =
        box != nullptr ? core->classMetatables.find(box->cls) : core->classMetatables.end();
    if (found == core->classMetatables.end()) {
        return luaL_error(L, "Failed to use a destroyed object.");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, found->second);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

// An engine object went: its box in every open state takes the dead metatable, which is how the
// nil comparison knows it without a call.
void MarkGone(const engine::Object* object, engine::ObjectHandle handle) {
    void* ptr = const_cast<engine::Object*>(object);
    for (StateCore* core : OpenCores()) {
        // A state closed while its scripts run is still theirs until they return.
        lua_State* L = core->active != nullptr ? core->active
                       : core->IsOpen()        ? core->main
                                               : core->closing;
        uint32_t slot = L != nullptr ? core->identity.Find(ptr) : 0;
        if (slot == 0 || !lua_checkstack(L, 3)) {
            continue;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, core->cacheRef);
        lua_rawgeti(L, -1, static_cast<int>(slot));
        ObjectBox* box = ToBox(L, -1);
        if (box != nullptr && box->ptr == ptr && box->lifetime.ownership() == Ownership::Engine &&
            std::get<engine::ObjectHandle>(box->lifetime.hold) == handle) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, core->deadMetatableRef);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, 2);
    }
}

std::string GotName(lua_State* L, int idx) {
    if (ObjectBox* box = ToBox(L, idx)) {
        return box->IsAlive() ? box->cls->fullName : "destroyed " + box->cls->fullName;
    }
    return std::string(TypeNameAt(L, idx));
}

} // namespace

MemberInfo* ClassInfo::FindMember(std::string_view member, bool isStaticMember) const {
    for (const auto& m : members) {
        if (m->name == member && m->isStatic == isStaticMember) {
            return m.get();
        }
    }
    return nullptr;
}

// ----- the registry ---------------------------------------------------------------------------

namespace {
// Sets alive in the process, in creation order. Sets are made and dropped on the main thread.
std::vector<Bindings*>& LiveSets() {
    static std::vector<Bindings*> sets;
    return sets;
}
} // namespace

Bindings& Bindings::Global() {
    static Bindings bindings;
    return bindings;
}

Bindings::Bindings() {
    LiveSets().push_back(this);
}

Bindings::~Bindings() {
    std::vector<Bindings*>& live = LiveSets();
    std::erase(live, this);
    for (auto [slot, info] : m_slots) {
        if (*slot != info) {
            continue; // a later set bound the type since
        }
        const ClassInfo* next = nullptr;
        for (const Bindings* other : live) {
            if (const ClassInfo* found = other->Find(info->type)) {
                next = found;
            }
        }
        *slot = next;
    }
}

ClassInfo& Bindings::AddClass(std::string_view name, std::type_index type, bool isStatic) {
    if (type != typeid(void)) {
        auto found = m_byType.find(type);
        if (found != m_byType.end()) {
            return *found->second; // a second registration extends the class
        }
    } else {
        for (auto& c : m_classes) {
            if (c->fullName == name) {
                return *c;
            }
        }
    }
    auto info = std::make_unique<ClassInfo>();
    info->fullName = std::string(name);
    size_t dot = name.rfind('.');
    info->name = std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
    info->type = type;
    info->isStatic = isStatic;
    if (type != typeid(void)) {
        m_byType[type] = info.get();
    }
    m_classes.push_back(std::move(info));
    return *m_classes.back();
}

const ClassInfo* Bindings::Find(std::type_index type) const {
    auto found = m_byType.find(type);
    return found == m_byType.end() ? nullptr : found->second;
}

const ClassInfo* Bindings::Find(std::string_view fullName) const {
    for (const auto& c : m_classes) {
        if (c->fullName == fullName) {
            return c.get();
        }
    }
    return nullptr;
}

void Bindings::Resolve() {
    for (auto& c : m_classes) {
        c->base = c->baseType == typeid(void) ? nullptr : Find(c->baseType);
    }
}

// ----- dispatch -------------------------------------------------------------------------------

namespace {

std::string MemberPath(const MemberInfo* m) {
    return m->owner->fullName + "." + m->name;
}

int FirstScriptArg(const MemberInfo* m) {
    return m->isStatic ? 0 : 1;
}

// "(self, integer, string?)": a form of the member as scripts call it.
std::string FormText(const MemberInfo* m, const Overload& o) {
    std::vector<std::string> params = o.ParameterTypes();
    std::string text = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        text += i > 0 ? ", " : "";
        text += i == 0 && !m->isStatic ? "self" : params[i];
    }
    return text + ")";
}

// What no form of the member takes: the forms that exist and the arguments given.
std::string NoOverloadMessage(lua_State* L, const MemberInfo* m) {
    std::string forms;
    for (size_t i = 0; i < m->overloads.size(); ++i) {
        forms += (i > 0 ? " or " : "") + FormText(m, *m->overloads[i]);
    }
    std::string got = "(";
    for (int i = 1; i <= lua_gettop(L); ++i) {
        void* self = nullptr;
        bool isSelf =
            i == 1 && !m->isStatic && ReadObject(L, 1, m->owner, &self) == ObjectRead::Live;
        got += (i > 1 ? ", " : "") + (isSelf ? std::string("self") : GotName(L, i));
    }
    got += ")";
    return fmt::format("invalid arguments to {}method: {}: expected {}, got {}",
                       m->kind == MemberKind::Constructor ? "ctor " : "", MemberPath(m), forms,
                       got);
}

enum class CallKind { Method, Getter, Setter };

std::string BadArgumentMessage(lua_State* L, const MemberInfo* m, const BadArgument& bad,
                               CallKind kind) {
    int offset = FirstScriptArg(m);
    if (offset == 1 && bad.index == 1) {
        // Properties are read and written, methods called.
        const char* verb = kind == CallKind::Getter   ? "read"
                           : kind == CallKind::Setter ? "write"
                                                      : "call";
        ObjectBox* box = ToBox(L, 1);
        if (box != nullptr && !box->IsAlive()) {
            return fmt::format("Failed to {} '{}.{}': the {} object has been destroyed.", verb,
                               box->cls->fullName, m->name, box->cls->fullName);
        }
        return fmt::format("Failed to {} '{}': self is not a {} (got {}){}", verb, MemberPath(m),
                           m->owner->fullName, GotName(L, 1),
                           kind == CallKind::Method ? "; call it with ':'." : ".");
    }
    return fmt::format("bad argument #{} to '{}' ({} expected, got {})", bad.index - offset,
                       MemberPath(m), bad.expected,
                       bad.got.empty() ? GotName(L, bad.index) : bad.got);
}

// The member's overload for the arguments on the stack, or nullptr.
const Overload* PickOverload(lua_State* L, const MemberInfo* m) {
    int n = lua_gettop(L);
    const auto& overloads = m->overloads;
    if (overloads.size() == 1) {
        const Overload& only = *overloads[0];
        // A lone overload converts with precise argument errors instead of a kind test.
        return n >= only.minArgs && n <= only.maxArgs ? &only : nullptr;
    }
    // Whole numbers for integer parameters first, so that 1.5 takes a float form over an
    // integer one registered before it; a form that cuts it is the fallback.
    for (bool exact : {true, false}) {
        for (const auto& o : overloads) {
            if (n >= o->minArgs && n <= o->maxArgs && o->Matches(L, n, exact)) {
                return o.get();
            }
        }
    }
    return nullptr;
}

// The one exception boundary: every bound call runs here. Returns the result count, or -1 with
// the error message pushed; the caller raises it once this frame's C++ objects are gone, so the
// error's long jump skips no destructor. level: where the script's call is, for "file:line:".
int Invoke(lua_State* L, const MemberInfo* m, StateCore* core, CallKind kind, int level) {
    int pieces = 2; // "file:line:" and the text
    {
        ActiveThreadScope active(core, L);
        // A script frame runs below this call even when the host entered it without a protected
        // call (a metamethod of a table the host reads or writes), so handles called from here
        // must not take index 1 for the base slot.
        ScriptDepthScope depth(core);
        try {
            switch (kind) {
            case CallKind::Method: {
                const Overload* o = PickOverload(L, m);
                if (o == nullptr) {
                    void* self = nullptr;
                    if (!m->isStatic && ReadObject(L, 1, m->owner, &self) != ObjectRead::Live) {
                        throw BadArgument{1, m->owner->fullName};
                    }
                    throw ScriptError(NoOverloadMessage(L, m));
                }
                return o->Call(L);
            }
            case CallKind::Getter:
                return m->getter->Call(L);
            case CallKind::Setter:
                if (m->setter == nullptr) {
                    throw ScriptError(
                        fmt::format("Failed to set '{}': it is read-only.", MemberPath(m)));
                }
                return m->setter->Call(L);
            }
            return 0;
        } catch (const BadArgument& bad) {
            std::string text = BadArgumentMessage(L, m, bad, kind);
            luaL_where(L, level);
            lua_pushlstring(L, text.data(), text.size());
        } catch (const LuaException& e) {
            // A script error from a callback the host made: keep its text and traceback. It goes
            // on into the script that made this call, which may catch it.
            if (e.RaisedByScript()) {
                --core->scriptErrors;
            }
            lua_pushstring(L, e.what());
            pieces = 1;
        } catch (const ScriptError& e) {
            luaL_where(L, level);
            lua_pushstring(L, e.what());
        } catch (const std::exception& e) {
            std::string text = fmt::format("{}: {}", MemberPath(m), e.what());
            luaL_where(L, level);
            lua_pushlstring(L, text.data(), text.size());
        }
    }
    lua_concat(L, pieces);
    return -1;
}

// Methods and constructors: upvalue 1 the member's binding in this state.
int MethodCall(lua_State* L) {
    auto* bound = static_cast<const BoundMember*>(lua_touserdata(L, lua_upvalueindex(1)));
    int results = Invoke(L, bound->member, bound->core, CallKind::Method, 1);
    return results >= 0 ? results : lua_error(L);
}

int RaiseAt(lua_State* L, int level, const std::string& text) {
    luaL_where(L, level);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    return lua_error(L);
}

// `obj.ev` reads as a proxy that `+ f` and `- f` turn into a change.
int EventProxy(lua_State* L, const MemberInfo* m, StateCore* core) {
    void* p = nullptr;
    if (ReadObject(L, 1, m->owner, &p) != ObjectRead::Live) {
        ObjectBox* box = ToBox(L, 1);
        std::string text =
            fmt::format("Failed to read '{}': {}", MemberPath(m),
                        box != nullptr ? "the " + box->cls->fullName + " object has been destroyed."
                                       : "self is not a " + m->owner->fullName + ".");
        return RaiseAt(L, 1, text);
    }
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
    lua_setfield(L, -2, "event");
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->eventProxyRef);
    lua_setmetatable(L, -2);
    return 1;
}

// Applies `obj.ev = change`; anything else is refused with the event's fixed message.
int EventAssign(lua_State* L, const MemberInfo* m, StateCore* core) {
    bool ok = false;
    if (lua_istable(L, 3) && lua_getmetatable(L, 3)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, core->eventDeltaRef);
        bool isDelta = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        if (isDelta) {
            lua_getfield(L, 3, "event");
            ok = lua_touserdata(L, -1) == m;
            lua_pop(L, 1);
        }
    }
    if (!ok) {
        return RaiseAt(L, 1,
                       fmt::format("The event '{}' can only appear on the left hand side of += or "
                                   "-= when used outside of the type '{}'",
                                   MemberPath(m), m->owner->fullName));
    }
    // (self, add, fn) for the member's setter.
    lua_getfield(L, 3, "add");
    lua_getfield(L, 3, "fn");
    lua_remove(L, 3);
    lua_remove(L, 2);
    int results = Invoke(L, m, core, CallKind::Setter, 1);
    return results >= 0 ? results : lua_error(L);
}

// Instance __index (obj, key): upvalue 1 the methods table, 2 the members table (name ->
// MemberInfo), 3 the class, 4 the core. Methods come first, so `obj:Method()` costs two table
// reads.
int InstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        return 1;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
    auto* core = static_cast<StateCore*>(lua_touserdata(L, lua_upvalueindex(4)));
    if (m == nullptr) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
        return luaL_error(L, "Failed to get '%s.%s': no such member.", cls->fullName.c_str(),
                          lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2));
    }
    lua_settop(L, 1);
    if (m->kind == MemberKind::Event) {
        return EventProxy(L, m, core);
    }
    int results = Invoke(L, m, core, CallKind::Getter, 1);
    return results >= 0 ? results : lua_error(L);
}

// Instance __newindex (obj, key, value): upvalue 1 the members table, 2 the class, 3 the core.
int InstanceNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, lua_upvalueindex(3)));
    if (m == nullptr || m->kind == MemberKind::Method) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
        return luaL_error(L, "Failed to set '%s.%s': %s", cls->fullName.c_str(),
                          lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2),
                          m == nullptr ? "no such member." : "a method cannot be assigned.");
    }
    if (m->kind == MemberKind::Event) {
        return EventAssign(L, m, core);
    }
    lua_remove(L, 2); // (self, value)
    int results = Invoke(L, m, core, CallKind::Setter, 1);
    return results >= 0 ? results : lua_error(L);
}

// Class table __index / __newindex: upvalue 1 the static members table, 2 the core. Keys that
// are not static properties are the scripts' own (helpers they add to a class table).
int StaticIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
    if (m == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 0);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, lua_upvalueindex(2)));
    int results = Invoke(L, m, core, CallKind::Getter, 1);
    return results >= 0 ? results : lua_error(L);
}

int StaticNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (m == nullptr) {
        lua_rawset(L, 1);
        return 0;
    }
    lua_replace(L, 1); // (value)
    lua_settop(L, 1);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, lua_upvalueindex(2)));
    int results = Invoke(L, m, core, CallKind::Setter, 1);
    return results >= 0 ? results : lua_error(L);
}

int IsInstance(lua_State* L) {
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    void* p = nullptr;
    lua_pushboolean(L, ReadObject(L, 1, cls, &p) == ObjectRead::Live ? 1 : 0);
    return 1;
}

void PushClosure(lua_State* L, lua_CFunction fn, const MemberInfo* m, StateCore* core) {
    BoundMember& bound = core->boundMembers.emplace_back(BoundMember{m, core});
    lua_pushlightuserdata(L, &bound);
    lua_pushcclosure(L, fn, 1);
}

// Leaves the table at the dotted path (created as needed) on the stack.
void PushNamespaceFor(lua_State* L, const std::string& fullName, std::string* leaf) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = fullName.find('.', start);
        if (dot == std::string::npos) {
            *leaf = fullName.substr(start);
            return;
        }
        std::string part = fullName.substr(start, dot - start);
        lua_getfield(L, -1, part.c_str());
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, part.c_str());
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
}

// Collects the members of cls and its bases, derived first so that they hide base members.
std::vector<const MemberInfo*> FlattenMembers(const ClassInfo* cls, bool isStatic) {
    std::vector<const MemberInfo*> out;
    for (const ClassInfo* c = cls; c != nullptr; c = c->base) {
        for (const auto& m : c->members) {
            if (m->isStatic != isStatic) {
                continue;
            }
            bool hidden = false;
            for (const MemberInfo* seen : out) {
                hidden = hidden || seen->name == m->name;
            }
            if (!hidden) {
                out.push_back(m.get());
            }
        }
    }
    return out;
}

} // namespace

// (methods, slow) -> __index. The tail call keeps the script's frame as the caller of slow, so
// its errors name the script's line.
constexpr const char* kIndexFront = R"lua(
return function(methods, slow)
    return function(obj, key)
        local m = methods[key]
        if m ~= nil then return m end
        return slow(obj, key)
    end
end
)lua";

// (classOf) -> the dead metatable's __index and __newindex. Tail calls, as above.
constexpr const char* kDeadFront = R"lua(
local classOf = ...
return function(obj, key) return classOf(obj, "__index")(obj, key) end,
       function(obj, key, value) return classOf(obj, "__newindex")(obj, key, value) end
)lua";

void InstallBindings(lua_State* L, Bindings& bindings) {
    bindings.Resolve();
    StateCore* core = GetCore(L);
    int top = lua_gettop(L);
    CheckStack(L, 20);

    lua_createtable(L, 256, 0);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    core->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, BoxEq);
    core->eqRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // The dead metatable (made with the runtime) behaves as the class's for what a script may
    // still do with a destroyed object: compare it, print it, read its members' errors.
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->deadMetatableRef);
    if (luaL_loadbuffer(L, kDeadFront, std::strlen(kDeadFront), "=index") != 0) {
        throw LuaException(lua_tostring(L, -1), "");
    }
    lua_pushcfunction(L, DeadClassMetamethod);
    lua_call(L, 1, 2);
    lua_setfield(L, -3, "__newindex");
    lua_setfield(L, -2, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, core->eqRef);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, BoxToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, BoxGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    engine::AddObjectGoneHook(MarkGone);
    if (std::find(OpenCores().begin(), OpenCores().end(), core) == OpenCores().end()) {
        OpenCores().push_back(core);
    }
    if (luaL_loadbuffer(L, kIndexFront, std::strlen(kIndexFront), "=index") != 0) {
        throw LuaException(lua_tostring(L, -1), "");
    }
    lua_call(L, 0, 1);
    int indexFront = lua_gettop(L);
    top = indexFront;

    for (const auto& owned : bindings.Classes()) {
        const ClassInfo* cls = owned.get();
        std::string leaf;
        PushNamespaceFor(L, cls->fullName, &leaf);
        int ns = lua_gettop(L);

        // The class table (reuse one a nested class already created).
        lua_getfield(L, ns, leaf.c_str());
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
        }
        int classTable = lua_gettop(L);
        for (const auto& [key, value] : cls->enumValues) {
            lua_pushnumber(L, value);
            lua_setfield(L, classTable, key.c_str());
        }
        if (!cls->isEnum) {
            lua_newtable(L);
            int staticMembers = lua_gettop(L);
            for (const MemberInfo* m : FlattenMembers(cls, true)) {
                if (m->kind == MemberKind::Property) {
                    lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
                    lua_setfield(L, staticMembers, m->name.c_str());
                } else if (m->kind == MemberKind::Constructor && m->owner != cls) {
                    continue; // constructors are not inherited
                } else {
                    PushClosure(L, MethodCall, m, core);
                    lua_setfield(L, classTable, m->name.c_str());
                }
            }
            if (!cls->isStatic) {
                lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
                lua_pushcclosure(L, IsInstance, 1);
                lua_setfield(L, classTable, "IsInstance");
            }
            lua_newtable(L); // metatable of the class table
            lua_pushvalue(L, staticMembers);
            lua_pushlightuserdata(L, core);
            lua_pushcclosure(L, StaticIndex, 2);
            lua_setfield(L, -2, "__index");
            lua_pushvalue(L, staticMembers);
            lua_pushlightuserdata(L, core);
            lua_pushcclosure(L, StaticNewIndex, 2);
            lua_setfield(L, -2, "__newindex");
            lua_setmetatable(L, classTable);
            lua_settop(L, classTable);
        }
        lua_setfield(L, ns, leaf.c_str());
        lua_settop(L, top);

        if (cls->isStatic) {
            continue;
        }
        // The instance metatable.
        lua_newtable(L);
        int mt = lua_gettop(L);
        lua_newtable(L);
        int methods = lua_gettop(L);
        lua_newtable(L);
        int members = lua_gettop(L);
        for (const MemberInfo* m : FlattenMembers(cls, false)) {
            if (m->kind == MemberKind::Method) {
                PushClosure(L, MethodCall, m, core);
                lua_setfield(L, methods, m->name.c_str());
            }
            lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
            lua_setfield(L, members, m->name.c_str());
        }
        lua_pushvalue(L, methods);
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushlightuserdata(L, core);
        lua_pushcclosure(L, InstanceIndex, 4);
        // A Lua front finds methods: the JIT compiles it into the caller's trace, where a C
        // __index would cost a call per method lookup.
        lua_pushvalue(L, indexFront);
        lua_insert(L, -2);
        lua_pushvalue(L, methods);
        lua_insert(L, -2);
        lua_call(L, 2, 1);
        lua_setfield(L, mt, "__index");
        lua_pushvalue(L, members);
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_pushlightuserdata(L, core);
        lua_pushcclosure(L, InstanceNewIndex, 3);
        lua_setfield(L, mt, "__newindex");
        lua_rawgeti(L, LUA_REGISTRYINDEX, core->eqRef);
        lua_setfield(L, mt, "__eq");
        lua_pushcfunction(L, BoxToString);
        lua_setfield(L, mt, "__tostring");
        lua_pushcfunction(L, BoxGc);
        lua_setfield(L, mt, "__gc");
        lua_pushstring(L, cls->fullName.c_str());
        lua_setfield(L, mt, "__name");
        lua_settop(L, mt);
        core->classMetatables[cls] = luaL_ref(L, LUA_REGISTRYINDEX);
        core->classesByType[cls->type] = cls;
        lua_settop(L, top);
    }
    lua_settop(L, top - 1);

    for (const Bindings::Chunk& chunk : bindings.Chunks()) {
        const int count = static_cast<int>(chunk.pointers.size());
        CheckStack(L, count + 2);
        std::string chunkName = "=" + chunk.name;
        int status =
            luaL_loadbuffer(L, chunk.source.data(), chunk.source.size(), chunkName.c_str());
        if (status == 0) {
            for (void* pointer : chunk.pointers) {
                lua_pushlightuserdata(L, pointer);
            }
            status = lua_pcall(L, count, 0, 0);
        }
        if (status != 0) {
            std::string error = lua_tostring(L, -1);
            lua_settop(L, top - 1);
            throw LuaException("Failed to run the binding chunk '" + chunk.name + "': " + error,
                               "");
        }
    }
}

} // namespace script
