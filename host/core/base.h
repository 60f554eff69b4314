#pragma once
// Component bases of the named managers and the views.
//
// Base caches the facade and the managers it is asked for. Each property returns the cached
// manager, or, while that is unset or destroyed, looks it up in the facade under its
// registration name and caches what it finds (null when nothing is registered). Each manager's
// accessor is defined beside that manager, so this base knows none of them.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "host/core/facade.h"
#include "host/core/message.h"

namespace host {

class AppFacade;
class LuaManager;
class NetworkManager;
class ObjectPoolManager;
class ResourceManager;
class SoundManager;
class TimerManager;

class Base : public engine::Behaviour {
    VANTROK_OBJECT(Base, engine::Behaviour)
    std::shared_ptr<AppFacade> facade();
    host::LuaManager* LuaManager();
    host::ResourceManager* ResManager();
    host::NetworkManager* NetManager();
    host::SoundManager* SoundManager();
    host::TimerManager* TimerManager();
    // Never registered by start-up: null unless something registers one.
    engine::Component* ThreadManager();
    host::ObjectPoolManager* ObjPoolManager();

    // Registers (or unregisters) a view for message names; an empty list does nothing.
    void RegisterMessage(IView* view, const std::vector<std::string>& messages);
    void RemoveMessage(IView* view, const std::vector<std::string>& messages);

protected:
    Base() = default;

private:
    template <typename T>
    T* Cached(engine::Ref<T>& slot, const char* name);

    std::shared_ptr<AppFacade> m_Facade;
    engine::Ref<host::LuaManager> m_LuaMgr;
    engine::Ref<host::ResourceManager> m_ResMgr;
    engine::Ref<host::NetworkManager> m_NetMgr;
    engine::Ref<host::SoundManager> m_SoundMgr;
    engine::Ref<host::TimerManager> m_TimerMgr;
    engine::Ref<engine::Component> m_ThreadMgr;
    engine::Ref<host::ObjectPoolManager> m_ObjectPoolMgr;
};

// Every named manager derives from Manager.
class Manager : public Base {
    VANTROK_OBJECT(Manager, Base)

protected:
    Manager() = default;
};

// A component that observes facade messages. It leaves the dispatcher when destroyed.
class View : public Base, public IView {
    VANTROK_OBJECT(View, Base)
    void OnMessage(const IMessage&) override {}

protected:
    View() = default;
};

template <typename T>
T* Base::Cached(engine::Ref<T>& slot, const char* name) {
    if (!slot) {
        slot = facade()->template GetManager<T>(name);
    }
    return slot.Get();
}

} // namespace host
