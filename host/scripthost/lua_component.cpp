/*
 * Ties a script table to a component and keeps the table's teardown hook in its own handle, so
 * that ending the binding needs no fresh lookup. Bind funnels into Initilize, which calls the old
 * hook and releases the old table before it stores the new one. Both teardown paths call the hook
 * under a Ref to this, because the script may destroy the component while it runs.
 */
#include "host/scripthost/lua_component.h"

#include <utility>

#include "engine/log.h"

namespace host {

VANTROK_REGISTER_TYPE(LuaComponent) {}

LuaComponent* LuaComponent::Bind(engine::GameObject& obj, script::LuaTable body) {
    auto* component = obj.GetComponent<LuaComponent>();
    if (component == nullptr) {
        component = obj.AddComponent<LuaComponent>();
    }
    engine::Ref<LuaComponent> alive(component); // the old table's "OnDestroy" may destroy it
    component->Initilize(std::move(body));
    // Null when the old table's hook destroyed the component, so a caller has to check the result.
    return alive.Get();
}

script::LuaTable LuaComponent::GetLuaComponent(engine::GameObject* go) {
    auto* component = go != nullptr ? go->GetComponent<LuaComponent>() : nullptr;
    return component != nullptr ? component->m_luaModule : script::LuaTable();
}

void LuaComponent::Initilize(script::LuaTable body) {
    if (!body) {
        engine::Log::Error("LuaComponent.Initilize: initilize with nil lua table");
        return;
    }
    if (m_luaModule && destroyfunc) {
        engine::Ref<LuaComponent> alive(this);
        // Calling through a local copy keeps the function handle valid even if the hook destroys
        // this component and its fields.
        script::LuaFunction hook = destroyfunc;
        hook.Call(m_luaModule);
        if (!alive) {
            return;
        }
        Cleanup();
    }
    m_luaModule = std::move(body);
    destroyfunc = m_luaModule.GetFunction("OnDestroy");
}

void LuaComponent::Cleanup() {
    m_luaModule.Dispose();
}

void LuaComponent::Start() {
    if (!m_luaModule) {
        return;
    }
    if (script::LuaFunction start = m_luaModule.FindFunction("Start")) {
        start.Call(m_luaModule);
    }
}

void LuaComponent::OnDestroy() {
    if (destroyfunc) {
        engine::Ref<LuaComponent> alive(this);
        script::LuaFunction hook = destroyfunc;
        hook.Call(m_luaModule);
        if (!alive) {
            return;
        }
    }
    Cleanup();
}

} // namespace host
