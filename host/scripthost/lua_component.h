#pragma once
// LuaComponent: attaches a script "class" table to a scene object, the light form that scripts
// create from their side with Bind. Its start calls the table's "Start" (looked up then); its
// destruction calls the "OnDestroy" captured at binding, with the table (nil after Cleanup),
// then Cleanup. Binding again calls the old table's captured "OnDestroy" first.

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "script/lua_ref.h"

namespace host {

class LuaComponent : public engine::Behaviour {
    VANTROK_OBJECT(LuaComponent, engine::Behaviour)
    LuaComponent() = default;

    // obj's LuaComponent (added when it has none) with body bound. A nil body is logged and
    // changes nothing.
    static LuaComponent* Bind(engine::GameObject& obj, script::LuaTable body);
    // The table bound to go's LuaComponent; an invalid handle when there is none.
    static script::LuaTable GetLuaComponent(engine::GameObject* go);

    // Releases the bound table; the captured destroy function stays.
    void Cleanup();
    const script::LuaTable& LuaModule() const { return m_luaModule; }

    void Start() override;
    void OnDestroy() override;

private:
    void Initilize(script::LuaTable body);

    script::LuaFunction destroyfunc;
    script::LuaTable m_luaModule;
};

} // namespace host
